// The sound and display libraries under SDL print their own complaints on stderr (ALSA,
// with no sound card, a dozen lines of "ALSA lib ..."), where they bury the host's own
// lines and say nothing the host does not say better. They are silenced before SDL
// starts.
#pragma once

namespace host {

void quiet_library_messages();

}  // namespace host
