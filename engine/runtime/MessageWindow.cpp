/*
 * Forwards TTzMsg's state changes to the process-wide hooks returned by MsgHooks, skipping any
 * hook that is not installed.
 */
#include "engine/runtime/MessageWindow.h"

namespace pinnix::engine {

TzMsgHooks& MsgHooks() {
  static TzMsgHooks hooks;
  return hooks;
}

TTzMsg::~TTzMsg() {
  if (MsgHooks().destroy) MsgHooks().destroy(*this);
}

void TTzMsg::ShowText(const std::string& text) {
  if (!text.empty()) FText = text;
  FVisible = true;
  if (MsgHooks().show) MsgHooks().show(*this);
}

void TTzMsg::Hide() {
  // Hiding a window that is not shown does not call the hook.
  if (!FVisible) return;
  FVisible = false;
  if (MsgHooks().hide) MsgHooks().hide(*this);
}

}  // namespace pinnix::engine
