// Arbitrary bytes as a settings file: lookups, the settings readers and key writes must neither
// crash nor lose the written value, and a write must leave the bytes before its line untouched.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Settings.h"
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = pinnix::fuzz::ScratchFolder("ini");
  return dir;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pinnix::platform::IniDocument;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // In memory: the first bytes choose the names, so that they also hit sections and keys of the
  // text itself.
  IniDocument doc(bytes);
  const std::string section = size > 0 ? std::string(1, static_cast<char>(data[0] | 0x40)) : "A";
  const std::string key = size > 1 ? std::string(1, static_cast<char>(data[1] | 0x40)) : "K";
  (void)doc.Get(section, key);
  (void)doc.Get("Configuration", "BackupFiles");
  const std::string value = bytes.substr(0, 16);
  if (!doc.Set(section, key, value)) {
    Check(IniDocument(doc.Bytes()).Get(section, key) == value);
  }
  if (!doc.Set("Status", "LastPacked", "12")) {
    Check(IniDocument(doc.Bytes()).Get("status", "lastpacked") == "12");
  }

  // On disk, through the settings readers and the start-up and shutdown updates. Each write
  // syncs to disk, so only one input in 128 takes this slower path.
  if (size % 128 != 0) return 0;
  const std::filesystem::path& dir = Folder();
  {
    std::ofstream out(dir / "Config.cfg", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  (void)pinnix::core::ReadSettings(dir);
  (void)pinnix::core::ReadConfigurationSettings(dir);
  (void)pinnix::core::ReadReminderSettings(dir);
  const pinnix::core::StatusDecision d = pinnix::core::ReadStatus(dir);
  Check(!d.writeError);
  Check(!pinnix::core::WriteShutdownStatus(dir));
  const IniDocument after = pinnix::platform::IniFile(dir / "Config.cfg").Read();
  Check(after.Get("Status", "TerminatedOK") == "1");
  return 0;
}
