// MessageWindow: TTzMsg, the small stay-on-top message window the engine's progress display is
// built on. The window itself is user interface, so here it is a model whose showing and hiding go
// to hooks the windows install; until they do, nothing is shown.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace pinnix::engine {

class TTzMsg;

struct TzMsgHooks {
  // Show (or update) the window of msg with its current caption and text: sized to the text,
  // growing only, centred over the active window, repainted before returning.
  std::function<void(TTzMsg& msg)> show;
  // Hide the window of msg.
  std::function<void(TTzMsg& msg)> hide;
  // msg is being destroyed; drop whatever window belongs to it.
  std::function<void(TTzMsg& msg)> destroy;
};
TzMsgHooks& MsgHooks();

class TTzMsg {
 public:
  explicit TTzMsg(std::string caption = {}) : FCaption(std::move(caption)) {}
  ~TTzMsg();
  TTzMsg(const TTzMsg&) = delete;
  TTzMsg& operator=(const TTzMsg&) = delete;

  // Shows the window with the text; an empty text keeps the previous one.
  void ShowText(const std::string& text);
  void Hide();

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption) { FCaption = std::move(caption); }
  const std::string& Text() const { return FText; }
  bool Visible() const { return FVisible; }

 private:
  std::string FCaption;
  std::string FText;
  bool FVisible = false;
};

}  // namespace pinnix::engine
