/*
 * Runs the display against the clock. Port and memory accesses change the state, while two events
 * per frame, retrace start and retrace end, latch values and hand the finished picture to the
 * sink. A visible change normally goes in a fixed order: catch_up draws the lines already scanned,
 * mark_changed notes the change, then the new value is stored. Drawing goes through render_lines,
 * which takes a snapshot from scanout and moves next_line_ on. power_on has to come first, since
 * it sets a mode and starts the chain in which each event schedules the next.
 */
#include "pc/vga/vga.h"

#include <algorithm>
#include <cstring>

#include "pc/vga/registers.h"

namespace pc {

namespace {

namespace reg_crtc = vga::crtc;
namespace reg_attr = vga::attribute;
namespace port = vga::port;

// The RGB buffer is sized once for the largest picture, 720 x 400 x 3 = 864,000 bytes; smaller
// pictures use the front of it.
constexpr std::uint32_t max_width = 720;
constexpr std::uint32_t max_height = 400;
// A cleared text screen: spaces, light grey on black.
constexpr std::uint8_t blank_character = ' ';
constexpr std::uint8_t blank_attribute = 0x07;

}  // namespace

Vga::Vga(Clock& clock)
    : clock_(clock),
      graphics_(graphics_bytes),
      text_(text_bytes),
      rgb_(max_width * max_height * 3),
      indices_(320 * 200) {}

void Vga::power_on() {
  set_mode(3);
  render_frame_ = static_cast<std::uint64_t>(clock_.now_ps() / frame_ps);
  schedule(render_frame_, BeamEvent::retrace_start);
}

// An unknown mode is refused before anything is touched. Otherwise the old mode's scanned lines
// are accounted for before its registers are replaced.
bool Vga::set_mode(std::uint8_t mode, bool clear_memory) {
  const auto table = vga::mode_table(mode);
  if (!table) return false;
  catch_up();
  mark_changed();
  mode_ = *table;
  misc_output_ = table->misc_output;
  sequencer_ = {vga::sequencer::reset_running, table->sequencer[0], table->sequencer[1], table->sequencer[2], table->sequencer[3]};
  crtc_ = table->crtc;
  attribute_ = table->attribute;
  attribute_pas_ = true;
  attribute_expects_data_ = false;
  dac_.load(table->dac, table->dac_entries);
  dac_.pel_mask = vga::dac::pel_mask_all;
  if (clear_memory) {
    if (table->kind == vga::ModeKind::graphics256) {
      // Memory never handed out is still zero, so clearing it would only touch its pages for
      // nothing. The flag records the handing out, not the writes, so after a clearing mode set a
      // program must fetch the span again.
      if (graphics_handed_out_) std::memset(graphics_.data(), 0, graphics_.size());
      graphics_handed_out_ = false;
    } else {
      for (std::size_t i = 0; i < text_.size(); i += 2) {
        text_[i] = blank_character;
        text_[i + 1] = blank_attribute;
      }
    }
  }
  // A mode set reprograms the whole display at once; the lines of this frame already
  // scanned stay black in the new mode's picture.
  latched_start_ = programmed_start();
  latched_panning_ = programmed_panning();
  latched_preset_row_ = crtc_[reg_crtc::preset_row_scan] & reg_crtc::preset_row_mask;
  latched_byte_pan_ = 0;
  // next_line_ is not reset here: the rest of this frame is drawn in the new mode, below the
  // cleared lines.
  if (picture_drawn_) {
    std::memset(rgb_.data(), 0, rgb_.size());
    std::memset(indices_.data(), 0, indices_.size());
    picture_drawn_ = false;
  }
  frame_palette_ = dac_.rgb8();
  // With lines of this frame already passed, one palette can no longer describe the whole picture,
  // so it goes out as RGB.
  single_palette_ = next_line_ == 0;
  return true;
}

std::span<std::uint8_t> Vga::graphics_memory() {
  catch_up();
  mark_changed();
  graphics_handed_out_ = true;
  return graphics_;
}

std::span<std::uint8_t> Vga::text_memory() {
  catch_up();
  mark_changed();
  return text_;
}

std::uint32_t Vga::programmed_start() const {
  return static_cast<std::uint32_t>(crtc_[reg_crtc::start_address_high] << 8 | crtc_[reg_crtc::start_address_low]);
}

void Vga::schedule(std::uint64_t frame, BeamEvent event) {
  event_frame_ = frame;
  event_ = event;
  const int line = event == BeamEvent::retrace_start ? retrace_first_line : retrace_end_line;
  clock_.schedule(EventSource::vga, static_cast<TimePs>(frame) * frame_ps + line * line_ps);
}

void Vga::on_event() {
  // The picture is stamped with the time the event was due, worked out again from the stored frame
  // and kind.
  const TimePs at = static_cast<TimePs>(event_frame_) * frame_ps +
                    (event_ == BeamEvent::retrace_start ? retrace_first_line : retrace_end_line) * line_ps;
  if (event_ == BeamEvent::retrace_start) {
    // The remaining lines must be drawn before the new start address is latched, or the bottom of
    // this picture would come from the next one's address.
    render_lines(next_line_, visible_lines);
    ++frames_scanned_;
    emit_picture(at);
    if (latched_start_ != programmed_start()) mark_changed();
    latched_start_ = programmed_start();
    // From here until the next frame begins catch_up finds frame < render_frame_ and returns, so
    // writes in the blanking draw nothing.
    render_frame_ = event_frame_ + 1;
    next_line_ = 0;
    schedule(event_frame_, BeamEvent::retrace_end);
  } else {
    if (latched_panning_ != programmed_panning()) mark_changed();
    latched_panning_ = programmed_panning();
    schedule(event_frame_ + 1, BeamEvent::retrace_start);
  }
}

void Vga::catch_up(TimePs now) {
  const auto frame = static_cast<std::uint64_t>(now / frame_ps);
  if (frame < render_frame_) return;  // in the retrace or blanking after a finished picture
  int target = visible_lines;
  if (frame == render_frame_) target = std::min(static_cast<int>((now % frame_ps) / line_ps) + 1, visible_lines);
  render_lines(next_line_, target);
}

// Built afresh for each batch of lines, because registers may change between batches. Start
// address, panning and preset row come from the latches, the rest from the registers as they
// stand.
vga::Scanout Vga::scanout() const {
  vga::Scanout s;
  s.kind = mode_.kind;
  s.columns = mode_.columns;
  s.width = mode_.picture_width;
  s.start_address = latched_start_;
  s.preset_row = latched_preset_row_;
  s.byte_pan = latched_byte_pan_;
  s.panning = latched_panning_;
  s.offset = crtc_[reg_crtc::offset];
  s.lines_per_row = static_cast<std::uint8_t>((crtc_[reg_crtc::max_scan_line] & reg_crtc::scan_line_mask) + 1);
  s.cursor_start = crtc_[reg_crtc::cursor_start] & reg_crtc::scan_line_mask;
  s.cursor_end = crtc_[reg_crtc::cursor_end] & reg_crtc::scan_line_mask;
  s.cursor_enabled = !(crtc_[reg_crtc::cursor_start] & reg_crtc::cursor_disable);
  s.cursor_location = static_cast<std::uint16_t>(crtc_[reg_crtc::cursor_location_high] << 8 |
                                                 crtc_[reg_crtc::cursor_location_low]);
  s.picture_on = attribute_pas_;
  const std::uint8_t mode_control = attribute_[reg_attr::mode_control];
  s.line_graphics = mode_control & reg_attr::line_graphics;
  s.blink_enabled = mode_control & reg_attr::blink_enable;
  // Both phases derive from the frame number, so they need no counters. In frame 20 the cursor is
  // on (20 / 8 = 2, even) and blinking characters are hidden (20 / 16 = 1, odd).
  s.cursor_phase_on = (render_frame_ / cursor_blink_frames) % 2 == 0;
  s.blink_phase_on = (render_frame_ / character_blink_frames) % 2 == 0;
  s.pel_mask = dac_.pel_mask;
  s.rgb8 = dac_.rgb8().data();
  s.rgb8_words = dac_.rgb8_words().data();
  const std::uint8_t select = attribute_[reg_attr::color_select];
  for (std::size_t c = 0; c < 16; ++c) {
    const std::uint8_t pal = attribute_[c];
    // The palette register gives DAC bits 0-5; colour select supplies bits 6-7, and
    // bits 4-5 too when mode control asks for it.
    std::uint32_t index = static_cast<std::uint32_t>(
        (mode_control & reg_attr::palette_bits_5_4)
            ? (pal & reg_attr::palette_low_mask) | ((select & reg_attr::select_bits_5_4) << 4)
            : pal & reg_attr::palette_index_mask);
    index |= static_cast<std::uint32_t>(select & reg_attr::select_bits_7_6) << 4;
    // The mask applies before the lookup, so text colours reach the renderer already masked.
    // Palette value 14h with colour select 04h gives 14h | 40h = 54h, entry 84, bytes 252-254 of
    // the DAC table.
    index &= dac_.pel_mask;
    s.text_colours[c] = {s.rgb8[index * 3], s.rgb8[index * 3 + 1], s.rgb8[index * 3 + 2]};
  }
  return s;
}

void Vga::mark_changed() {
  changed_ = true;
  reuse_frame_ = false;
}

void Vga::render_lines(int from, int to) {
  if (from >= to) return;
  if (!sink_ && !rendering_forced_) {
    // Nobody looks at the display (a plain headless run): scanning it out would be
    // wasted. The next frame drawn for a watcher starts afresh.
    changed_ = true;
    next_line_ = to;
    return;
  }
  if (from == 0) {
    const std::uint8_t preset = crtc_[reg_crtc::preset_row_scan];
    const auto preset_row = static_cast<std::uint8_t>(preset & reg_crtc::preset_row_mask);
    const auto byte_pan = static_cast<std::uint8_t>((preset >> reg_crtc::byte_pan_shift) & reg_crtc::byte_pan_mask);
    const bool cursor_phase = (render_frame_ / cursor_blink_frames) % 2 == 0;
    const bool blink_phase = (render_frame_ / character_blink_frames) % 2 == 0;
    const bool phases_same = mode_.kind != vga::ModeKind::text ||
                             (cursor_phase == drawn_cursor_phase_ && blink_phase == drawn_blink_phase_);
    reuse_frame_ = !changed_ && phases_same && preset_row == latched_preset_row_ && byte_pan == latched_byte_pan_;
    changed_ = false;
    drawn_cursor_phase_ = cursor_phase;
    drawn_blink_phase_ = blink_phase;
    latched_preset_row_ = preset_row;
    latched_byte_pan_ = byte_pan;
    if (!reuse_frame_) {
      // Sampled before the first line is drawn, so indices and palette belong together as long as
      // no colour changes further down.
      frame_palette_ = dac_.rgb8();
      single_palette_ = true;
    }
  }
  if (reuse_frame_) {
    next_line_ = to;
    return;
  }
  const vga::Scanout s = scanout();
  picture_drawn_ = true;
  // Lines with the picture switched off cannot be expressed as indices with the frame's palette,
  // so the frame is handed out as RGB.
  if (!s.picture_on) single_palette_ = false;
  const auto width = mode_.picture_width;
  if (mode_.kind == vga::ModeKind::text) {
    for (int y = from; y < to; ++y)
      vga::render_text_line(s, static_cast<std::uint32_t>(y), text_, rgb_.data() + static_cast<std::size_t>(y) * width * 3);
  } else {
    // A row of mode 13h is drawn when the first of its two scan lines is.
    for (int y = from + (from & 1); y < to; y += 2) {
      const auto row = static_cast<std::uint32_t>(y / 2);
      vga::render_graphics_row(s, row, graphics_, indices_.data() + row * width, rgb_.data() + row * width * 3);
    }
  }
  next_line_ = to;
}

// The pixel and palette spans point into this object's buffers, not copies: later drawing or a
// mode set changes what they show.
VgaPicture Vga::picture() const {
  VgaPicture pic;
  pic.width = mode_.picture_width;
  pic.height = mode_.picture_height;
  const std::size_t pixels = static_cast<std::size_t>(pic.width) * pic.height;
  pic.rgb = std::span<const std::uint8_t>(rgb_).first(pixels * 3);
  pic.indexed = mode_.kind == vga::ModeKind::graphics256 && single_palette_;
  if (pic.indexed) {
    pic.pixels = std::span<const std::uint8_t>(indices_).first(pixels);
    pic.palette = frame_palette_;
  } else {
    pic.pixels = pic.rgb;
  }
  return pic;
}

void Vga::emit_picture(TimePs at_ps) {
  // The count was raised before this call, so the first picture is number 0.
  if (sink_) sink_->picture(at_ps, frames_scanned_ - 1, picture());
}

VgaPicture Vga::render_now() {
  mark_changed();
  latched_start_ = programmed_start();
  latched_panning_ = programmed_panning();
  rendering_forced_ = true;
  render_lines(0, visible_lines);
  rendering_forced_ = false;
  return picture();
}

void Vga::write_crtc(std::uint8_t index, std::uint8_t value) {
  if (index >= crtc_.size()) return;
  // Writes refused here return before catch_up and mark_changed, so they neither draw lines nor
  // cost a redraw of the next frame.
  if (index <= reg_crtc::last_protected && (crtc_[reg_crtc::vertical_retrace_end] & reg_crtc::write_protect)) return;
  catch_up();
  mark_changed();
  crtc_[index] = value;
}

std::uint8_t Vga::read8(std::uint16_t p) {
  switch (p) {
    case port::input_status_1: {
      // Reading this port resets the attribute port's index/data toggle, so a program reads it
      // first to be sure its next write there is taken as an index.
      attribute_expects_data_ = false;
      const TimePs into_frame = clock_.now_ps() % frame_ps;
      const int line = static_cast<int>(into_frame / line_ps);
      const bool retrace = line >= retrace_first_line && line < retrace_end_line;
      const bool blank = line >= visible_lines || into_frame % line_ps >= line_display_ps;
      return static_cast<std::uint8_t>((retrace ? vga::status::vertical_retrace : 0) |
                                       (blank ? vga::status::display_disabled : 0));
    }
    case port::attribute:
      return static_cast<std::uint8_t>(attribute_index_ | (attribute_pas_ ? reg_attr::palette_address_source : 0));
    case port::attribute_read:
      return attribute_index_ < attribute_.size() ? attribute_[attribute_index_] : std::uint8_t{0};
    case port::misc_read:
      return misc_output_;
    case port::sequencer_index:
      return sequencer_index_;
    case port::sequencer_data:
      return sequencer_index_ < sequencer_.size() ? sequencer_[sequencer_index_] : vga::open_bus;
    case port::dac_mask:
      return dac_.pel_mask;
    case port::dac_read_index:
      return dac_.state();
    case port::dac_write_index:
      return dac_.write_index();
    case port::dac_data:
      return dac_.read_data();
    case port::graphics_index:
      return graphics_index_;
    case port::graphics_data:
      return graphics_index_ < graphics_controller_.size() ? graphics_controller_[graphics_index_] : vga::open_bus;
    case port::crtc_index:
      return crtc_index_;
    case port::crtc_data:
      return crtc_index_ < crtc_.size() ? crtc_[crtc_index_] : vga::open_bus;
    default:
      return vga::open_bus;
  }
}

void Vga::write8(std::uint16_t p, std::uint8_t value) {
  switch (p) {
    case port::attribute:
      if (!attribute_expects_data_) {
        const bool pas = value & reg_attr::palette_address_source;
        // Selecting an index leaves the picture alone unless the palette address source bit flips,
        // so ordinary index writes do not spoil frame reuse.
        if (pas != attribute_pas_) {
          catch_up();
          mark_changed();
        }
        attribute_index_ = value & reg_attr::index_mask;
        attribute_pas_ = pas;
      } else if (attribute_index_ < attribute_.size()) {
        // Panning is latched at the end of the retrace, so it needs no catching up.
        if (attribute_index_ != reg_attr::horizontal_panning) catch_up();
        mark_changed();
        attribute_[attribute_index_] = value;
      }
      // The toggle flips even when the index is out of range and the value is dropped, so index
      // and data writes stay in step.
      attribute_expects_data_ = !attribute_expects_data_;
      break;
    case port::misc_write:
      // Stored for reading back, like the sequencer and graphics controller data: scanout takes
      // nothing from them, so no catching up is needed.
      misc_output_ = value;
      break;
    case port::sequencer_index:
      sequencer_index_ = value;
      break;
    case port::sequencer_data:
      if (sequencer_index_ < sequencer_.size()) sequencer_[sequencer_index_] = value;
      break;
    case port::dac_mask:
      catch_up();
      mark_changed();
      dac_.pel_mask = value;
      break;
    case port::dac_read_index:
      dac_.set_read_index(value);
      break;
    case port::dac_write_index:
      dac_.set_write_index(value);
      break;
    case port::dac_data:
      // Bytes that do not complete a colour change nothing on screen, so drawing and marking wait
      // for the one that does.
      if (dac_.next_write_commits()) {
        catch_up();
        mark_changed();
        const auto committed = dac_.write_data(value);
        // A colour changed while the frame's visible lines were being drawn: the frame
        // no longer has one palette.
        if (committed.changed && next_line_ > 0 && next_line_ < visible_lines) single_palette_ = false;
      } else {
        dac_.write_data(value);
      }
      break;
    case port::graphics_index:
      graphics_index_ = value;
      break;
    case port::graphics_data:
      if (graphics_index_ < graphics_controller_.size()) graphics_controller_[graphics_index_] = value;
      break;
    case port::crtc_index:
      crtc_index_ = value;
      break;
    case port::crtc_data:
      write_crtc(crtc_index_, value);
      break;
    default:
      break;
  }
}

}  // namespace pc
