// Fuzz target for the RTF reader: any bytes load into a document without fault, and whatever was
// read can be written back and read again.
#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_rtf";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  QTextDocument doc;
  pinnix::qt::LoadRichOrPlainText(
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
      &doc);
  if (doc.characterCount() > static_cast<int>(size) + 1) abort();  // output bounded by input
  QTextDocument again;
  pinnix::qt::ReadRtf(pinnix::qt::WriteRtf(doc), &again);
  return 0;
}
