#include "host/outputs.h"

#include <iostream>
#include <span>
#include <system_error>

#include "host/frame_dump.h"
#include "host/recorder.h"
#include "host/staged_file.h"
#include "host/wav_writer.h"
#if MOLK_HAVE_SDL
#include <cmath>

#include "host/audio_output.h"
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

// --trace FILE: the bus trace, and a frame line for every new picture.
class TraceOutput final : public Output {
 public:
  TraceOutput(fs::path path, bool with_reads) : file_(std::move(path)), with_reads_(with_reads) {}
  std::string option() const override { return "--trace"; }
  fs::path target() const override { return file_.target(); }
  std::string open() override { return file_.open(); }
  void configure(pc::MachineConfig& config) override {
    config.trace = &file_;
    config.trace_reads = with_reads_;
  }
  void attach(pc::Machine& machine, PictureFanout& pictures, std::function<void()> failed) override {
    file_.on_failure(std::move(failed));
    if (pc::Trace* t = machine.trace())
      pictures.add_new_picture_handler(
          [t](pc::TimePs at, std::uint64_t n, const pc::VgaPicture& p) { t->frame(at, n, picture_crc(p)); });
  }
  std::string failure() const override { return file_.error(); }
  std::string finish(const pc::RunResult&) override { return file_.close(); }
  std::string commit() override { return file_.commit(); }
  void abandon() override { file_.abandon(); }

 private:
  StagedFile file_;
  bool with_reads_;
};

// --dump-frames DIR: the pictures go into a temporary folder beside DIR that becomes DIR
// only when the run went well, so a failed run leaves an earlier dump as it was and the
// frames of two runs never mix. A folder that holds anything but frames is never
// replaced: it is refused before the run.
class FrameDumpOutput final : public Output {
 public:
  explicit FrameDumpOutput(fs::path dir) : dir_(std::move(dir)), folder_(without_trailing_slash(dir_), "frames") {}
  std::string option() const override { return "--dump-frames"; }
  fs::path target() const override { return dir_; }
  std::string open() override {
    std::error_code ec;
    const fs::path target = without_trailing_slash(dir_);
    if (fs::exists(target, ec)) {
      if (!fs::is_directory(target, ec)) return "not a folder";
      for (const auto& e : fs::directory_iterator(target, ec))
        if (!FrameDump::is_frame_name(e.path().filename().string()))
          return "holds files other than frames (" + e.path().filename().string() +
                 "); give a new folder, or one an earlier --dump-frames wrote, which is then replaced";
      if (ec) return ec.message();
    } else if (const fs::path parent = target.parent_path(); !parent.empty()) {
      fs::create_directories(parent, ec);
      if (ec) return parent.string() + ": " + ec.message();
    }
    if (std::string e = folder_.open(); !e.empty()) return e;
    dump_ = std::make_unique<FrameDump>(folder_.path(), dir_);
    return {};
  }
  void attach(pc::Machine&, PictureFanout& pictures, std::function<void()> failed) override {
    pictures.add_new_picture_handler([this, failed](pc::TimePs at, std::uint64_t n, const pc::VgaPicture& p) {
      if (!error_.empty()) return;
      error_ = dump_->write(at, n, p);
      if (!error_.empty()) failed();
    });
  }
  // The last screen is the dump's last picture when it differs from the one before.
  bool wants_last_screen() const override { return true; }
  void last_screen(const pc::VgaPicture& last, const pc::RunResult& result, const PictureFanout& pictures) override {
    if (error_.empty() && pictures.differs_from_last(last))
      error_ = dump_->write(result.ended_at_ps, pictures.pictures_shown() + 1, last);
  }
  std::string failure() const override { return error_; }
  std::string finish(const pc::RunResult&) override { return error_; }
  std::string commit() override { return folder_.commit_folder(); }
  void abandon() override { folder_.abandon(); }

 private:
  // "frames/" names the folder "frames", whose parent is where its temporary goes.
  static fs::path without_trailing_slash(const fs::path& p) {
    return p.has_filename() || !p.has_parent_path() ? p : p.parent_path();
  }

  fs::path dir_;
  StagedFolder folder_;
  std::unique_ptr<FrameDump> dump_;
  std::string error_;
};

// --wav FILE: written by the WAV writer under the temporary name.
class WavOutput final : public Output, public pc::AudioSink {
 public:
  explicit WavOutput(fs::path path) : file_(std::move(path)) {}
  std::string option() const override { return "--wav"; }
  fs::path target() const override { return file_.target(); }
  std::string open() override {
    if (std::string e = file_.open(); !e.empty()) return e;
    // On the descriptor the temporary was made with: opening it again by name would
    // truncate it, and ext4 then writes the whole file out at the close.
    std::string error;
    writer_ = WavWriter::create_on(file_.release_descriptor(), error);  // closes it on failure too
    return error;
  }
  void attach(pc::Machine& machine, PictureFanout&, std::function<void()> failed) override {
    failed_ = std::move(failed);
    machine.add_audio_sink(this);
  }
  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override {
    writer_->audio(at_ps, interleaved, rate_hz);
    if (writer_->failed() && !reported_) {
      reported_ = true;
      failed_();
    }
  }
  std::string failure() const override { return reported_ ? writer_->failure() : std::string(); }
  std::string finish(const pc::RunResult& result) override {
    std::string error;
    if (!writer_->finish(result.ended_at_ps, error)) return error;
    return {};
  }
  std::string commit() override { return file_.commit(); }
  void abandon() override {
    writer_.reset();
    file_.abandon();
  }

 private:
  StagedFile file_;
  std::unique_ptr<WavWriter> writer_;
  std::function<void()> failed_;
  bool reported_ = false;
};

// --dump-card-memory FILE: the card's memory as the machine stopped.
class CardMemoryOutput final : public Output {
 public:
  explicit CardMemoryOutput(fs::path path) : file_(std::move(path)) {}
  std::string option() const override { return "--dump-card-memory"; }
  fs::path target() const override { return file_.target(); }
  std::string open() override { return file_.open(); }
  void attach(pc::Machine& machine, PictureFanout&, std::function<void()>) override { machine_ = &machine; }
  std::string failure() const override { return {}; }
  std::string finish(const pc::RunResult&) override {
    if (machine_ && machine_->gus()) file_.write(machine_->gus()->dram());
    return file_.close();
  }
  std::string commit() override { return file_.commit(); }
  void abandon() override { file_.abandon(); }

 private:
  StagedFile file_;
  pc::Machine* machine_ = nullptr;
};

// --record FILE: the encoder started before the machine, its side files and its result
// in a temporary folder beside FILE.
class RecordOutput final : public Output {
 public:
  RecordOutput(fs::path path, bool sound_source, bool show_progress, double expected_seconds)
      : path_(std::move(path)),
        folder_(path_, "work"),
        recorder_(path_.string(), sound_source, show_progress, expected_seconds) {}
  std::string option() const override { return "--record"; }
  fs::path target() const override { return path_; }
  std::string open() override {
    std::error_code ec;
    if (fs::is_directory(path_, ec)) return "is a folder";
    if (std::string e = Recorder::container_error(path_.string()); !e.empty()) return e;
    if (std::string e = folder_.open(); !e.empty()) return e;
    return recorder_.start(folder_.path());
  }
  void attach(pc::Machine& machine, PictureFanout& pictures, std::function<void()> failed) override {
    machine.add_audio_sink(&recorder_);
    pictures.add_every_picture_handler([this, failed](pc::TimePs, std::uint64_t frame, const pc::VgaPicture& p) {
      if (recorder_.failed()) return;
      recorder_.picture(frame, p);
      if (recorder_.failed()) failed();
    });
  }
  void stop_asked(std::function<bool()> asked) { recorder_.give_up_when(std::move(asked)); }
  // The recording holds the last screen a while.
  bool wants_last_screen() const override { return true; }
  bool finishes_slowly() const override { return true; }
  void last_screen(const pc::VgaPicture& last, const pc::RunResult&, const PictureFanout&) override {
    if (!recorder_.failed()) recorder_.hold_last_screen(last, Recorder::last_screen_seconds);
  }
  std::string failure() const override { return recorder_.failed() ? recorder_.failure() : std::string(); }
  std::string finish(const pc::RunResult&) override { return recorder_.finish(); }
  std::string commit() override { return folder_.commit(recorder_.result_path()); }
  void abandon() override { recorder_.abandon(); }

 private:
  fs::path path_;
  StagedFolder folder_;
  Recorder recorder_;
};

#if MOLK_HAVE_SDL
// The host's audio device, in a window run with a card.
class SpeakersOutput final : public Output {
 public:
  SpeakersOutput(std::string program_name, bool stats) : name_(std::move(program_name)), stats_(stats) {}
  std::string option() const override { return "audio device"; }
  fs::path target() const override { return {}; }
  std::string open() override {
    speakers_ = std::make_unique<AudioOutput>(AudioOutput::Settings{}, std::cerr, name_);
    return {};
  }
  void attach(pc::Machine& machine, PictureFanout&, std::function<void()>) override {
    if (machine.gus()) machine.add_audio_sink(speakers_.get());
  }
  // Marked on the guest thread as the program ends, however it ends, so the ring
  // draining after the last sound is not taken for an underrun.
  void guest_ended() override { speakers_->end_of_sound(); }
  std::string failure() const override { return {}; }
  std::string finish(const pc::RunResult&) override {
    // Any gap or loss in what was heard is worth a line; a clean run says so only when asked.
    if (speakers_->has_device() && (stats_ || speakers_->underruns() > 0 || speakers_->dropped_frames() > 0))
      std::cerr << name_ << ": audio: " << speakers_->underruns() << " underruns, " << speakers_->dropped_frames()
                << " dropped frames, " << speakers_->device_rate_hz() << " Hz, latency at most "
                << std::lround(speakers_->worst_latency_ms()) << " ms (bound " << AudioOutput::max_latency_ms
                << " ms)\n";
    return {};
  }
  std::string commit() override { return {}; }
  void abandon() override {}

 private:
  std::string name_;
  bool stats_;
  std::unique_ptr<AudioOutput> speakers_;
};
#endif

}  // namespace

std::vector<std::unique_ptr<Output>> outputs_for(const HostOptions& o, const OutputPlan& plan) {
  std::vector<std::unique_ptr<Output>> outputs;
  if (!o.record_file.empty()) {
    auto record =
        std::make_unique<RecordOutput>(o.record_file, o.gus_port.has_value(), !plan.windowed, o.max_seconds.value_or(0));
    record->stop_asked(plan.stop_asked);
    outputs.push_back(std::move(record));
  }
  if (!o.trace_file.empty()) outputs.push_back(std::make_unique<TraceOutput>(o.trace_file, o.trace_reads));
  if (!o.dump_frames_dir.empty()) outputs.push_back(std::make_unique<FrameDumpOutput>(o.dump_frames_dir));
  if (!o.wav_file.empty()) outputs.push_back(std::make_unique<WavOutput>(o.wav_file));
  if (!o.dump_card_memory_file.empty()) outputs.push_back(std::make_unique<CardMemoryOutput>(o.dump_card_memory_file));
#if MOLK_HAVE_SDL
  if (plan.windowed && o.gus_port) outputs.push_back(std::make_unique<SpeakersOutput>(plan.program_name, o.audio_stats));
#endif
  return outputs;
}

std::string output_clash(const std::vector<std::unique_ptr<Output>>& outputs) {
  auto same = [](const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::is_character_file(a, ec)) return false;
    if (fs::equivalent(a, b, ec)) return true;  // both exist: hard links and symbolic ones too
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ca.empty() && ca == cb;
  };
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const fs::path a = outputs[i]->target(), b = outputs[j]->target();
      if (a.empty() || b.empty() || !same(a, b)) continue;
      return outputs[i]->option() + " " + a.string() + " and " + outputs[j]->option() + " " + b.string() +
             " name the same file";
    }
  return {};
}

}  // namespace host
