// Exit codes of the host itself, chosen outside every code a program path uses.
#pragma once

namespace host {

inline constexpr int exit_host_error = 64;        // bad option, missing --dir, unwritable output
inline constexpr int exit_time_limit = 124;       // --max-seconds reached, as timeout(1) reports it
inline constexpr int exit_stopped_by_user = 130;  // window closed or Ctrl-C before the program ended

}  // namespace host
