// A machine as the host runs it in realtime mode: paced by a host clock (the process's
// own unless a test gives one), with a mailbox for keys and stops from other threads.
// Header only, for the tests that link the host.
#pragma once

#include <memory>

#include "host/mailbox.h"
#include "host/pacer.h"
#include "pc/machine.h"

namespace testing_support {

struct PacedMachine {
  explicit PacedMachine(pc::MachineConfig config = {}, host::HostClock* clock = nullptr)
      : pacer(mailbox, clock ? clock : &steady) {
    config.host = &pacer;
    config.audio_flush_interval_ps = host::realtime_audio_flush_ps;
    machine = std::make_unique<pc::Machine>(std::move(config));
    mailbox.attach(*machine);
  }
  PacedMachine(const PacedMachine&) = delete;
  PacedMachine& operator=(const PacedMachine&) = delete;

  pc::RunResult run(const pc::Program& program) { return machine->run(program); }

  host::Mailbox mailbox;
  host::SteadyHostClock steady;
  host::Pacer pacer;
  std::unique_ptr<pc::Machine> machine;
};

}  // namespace testing_support
