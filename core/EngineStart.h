// EngineStart: puts the table engine into the modes the program runs it in.
#pragma once

namespace pinnix::core {

// Engine failures only set the error code (they never end the program); the memo, expression
// and index layers are plugged in; the date format follows the user's short date pattern.
void StartNoteEngine();

}  // namespace pinnix::core
