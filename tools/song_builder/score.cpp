// Score parsing. Everything is checked as it is read, so a typo in the score stops the
// build with the line it is on instead of producing a module that plays wrong.
#include "tools/song_builder/score.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/song_builder/synth.h"

namespace song {

namespace {

// A pattern is built with exactly this many rows. The same figure caps an empty-row count and a
// repeat count inside a phrase.
constexpr int rows_per_pattern = 64;
constexpr int max_channels = 32;

// One row of a phrase, kept by name and number until a pattern places it. An empty optional means
// the row leaves that part alone; a row with all four empty adds nothing to the pattern.
struct Row {
  std::optional<int> note;  // semitone number octave * 12 + semitone; -1 note cut
  std::optional<std::string> instrument;
  std::optional<int> volume;
  std::optional<std::pair<char, int>> effect;
};

// The instrument here is the default for the phrase's notes; a row that names its own overrides
// it. Transposition is not stored, since it belongs to each use in a pattern.
struct Phrase {
  std::string instrument;
  std::vector<Row> rows;
};

struct Channel {
  std::string name;
  bool right = false;
  int pan = 7;
};

// The volume goes into the module's instrument header and is also the reference level when revoice
// scales a phrase from one instrument to another.
struct InstrumentDef {
  std::string name;
  std::string recipe;
  int volume = 64;
};

// Reads the score in one forward pass. Names are looked up as they are met, so an instrument must
// come before the phrases that use it, channels and phrases before the pattern that uses them, and
// patterns before the order list. Instruments and channels are synthesised and laid out in
// finish(), once the whole score is known.
class Parser {
 public:
  Parser(const std::string& text, std::string file) : file_(std::move(file)) {
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are stored too, so that an index into lines_ still gives the line
    // number in the score. A carriage return left at a line's end does no harm, as word extraction
    // treats it as white space.
    while (std::getline(in, line)) {
      // A comment starts with a '#' that begins a word; inside a note it is a sharp.
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
          line.erase(i);
          break;
        }
      }
      lines_.push_back(line);
    }
  }

  // Meant to be called once per parser: the lines are used up, and finish() appends end markers
  // and instruments to module_. A setting the score does not mention keeps the default of
  // s3m_writer::Module.
  s3m_writer::Module run() {
    while (next_line()) {
      const std::string keyword = word();
      if (keyword == "title") {
        module_.title = quoted();
      } else if (keyword == "speed") {
        module_.speed = byte_value(1, 255, "speed");
      } else if (keyword == "tempo") {
        module_.tempo = byte_value(32, 255, "tempo");
      } else if (keyword == "global") {
        module_.global_volume = byte_value(0, 64, "global volume");
      } else if (keyword == "master") {
        // The score gives the low seven bits and bit 7, the stereo flag, is always added: 48 is
        // stored as 48 | 0x80 = 176.
        module_.master_volume = static_cast<std::uint8_t>(byte_value(16, 127, "master volume") | 0x80);
      } else if (keyword == "channel") {
        channel();
      } else if (keyword == "instrument") {
        instrument();
      } else if (keyword == "phrase") {
        phrase();
      } else if (keyword == "pattern") {
        pattern();
      } else if (keyword == "order") {
        order();
      } else {
        fail("unknown keyword '" + keyword + "'");
      }
      // Sections with a body stop right after their 'end', so this also catches stray words behind
      // it.
      expect_end_of_line();
    }
    if (channels_.empty()) fail_at_end("the score names no channel");
    // This must be tested before finish(), which appends an end marker and so makes the list
    // non-empty in any case.
    if (module_.orders.empty()) fail_at_end("the score has no order list");
    finish();
    return module_;
  }

 private:
  // --- reading --------------------------------------------------------------------------
  bool next_line() {
    // Moves to the next line that holds a word. The index is advanced as the line is taken, so
    // during parsing line_index_ is the current line's number counted from 1, which is what fail()
    // prints.
    while (line_index_ < lines_.size()) {
      current_.clear();
      current_.str(lines_[line_index_++]);
      std::string probe;
      const auto at = current_.tellg();
      if (current_ >> probe) {
        // Reading a line's single word up to its end sets the end-of-file state. It is cleared and
        // the position put back, so the caller reads the probed word again as its first one.
        current_.clear();
        current_.seekg(at);
        return true;
      }
    }
    return false;
  }

  [[noreturn]] void fail(const std::string& message) const {
    throw ScoreError(file_ + ":" + std::to_string(line_index_) + ": " + message);
  }
  [[noreturn]] void fail_at_end(const std::string& message) const { throw ScoreError(file_ + ": " + message); }

  std::string word() {
    std::string w;
    if (!(current_ >> w)) fail("unexpected end of line");
    return w;
  }
  // Returns nothing at the end of the line, which is how the loops over a line's tokens stop;
  // word() treats the same case as an error.
  std::optional<std::string> maybe_word() {
    std::string w;
    if (!(current_ >> w)) return std::nullopt;
    return w;
  }
  void expect_end_of_line() {
    if (auto extra = maybe_word()) fail("unexpected '" + *extra + "'");
  }
  std::string quoted() {
    std::string rest;
    std::getline(current_, rest);
    // Searching from both ends lets the text hold spaces and quotes of its own. If the two
    // searches meet on the same character, there was just one quote.
    const auto first = rest.find('"');
    const auto last = rest.rfind('"');
    if (first == std::string::npos || last == first) fail("expected a text in double quotes");
    return rest.substr(first + 1, last - first - 1);
  }
  int number(const std::string& text, const std::string& what) const {
    try {
      std::size_t used = 0;
      const int v = std::stoi(text, &used, 10);
      // std::stoi stops quietly at the first character it can't use, so "12x" would pass as 12
      // without this test. Its exceptions for no digits and for overflow both derive from
      // std::logic_error, and these cases end in the same message below.
      if (used == text.size()) return v;
    } catch (const std::logic_error&) {
    }
    fail("expected a number for " + what + ", got '" + text + "'");
  }
  // Takes the next word of the line. The range must lie within 0 to 255, or the cast would lose
  // bits.
  std::uint8_t byte_value(int low, int high, const std::string& what) {
    const int v = number(word(), what);
    if (v < low || v > high) fail(what + " must be " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<std::uint8_t>(v);
  }

  // --- sections -------------------------------------------------------------------------
  void channel() {
    Channel c;
    c.name = word();
    const std::string side = word();
    if (side != "L" && side != "R") fail("a channel's side is L or R, not '" + side + "'");
    c.right = side == "R";
    c.pan = byte_value(0, 15, "pan");
    for (const auto& other : channels_) {
      if (other.name == c.name) fail("channel '" + c.name + "' is named twice");
    }
    if (channels_.size() == max_channels) fail("at most 32 channels");
    // The place in this list is the channel's column number in the pattern cells and its index in
    // the settings and pan tables.
    channels_.push_back(c);
  }

  void instrument() {
    InstrumentDef d;
    d.name = word();
    d.recipe = word();
    d.volume = byte_value(0, 64, "instrument volume");
    if (instrument_number(d.name)) fail("instrument '" + d.name + "' is named twice");
    bool known = false;
    // Checked here rather than when the sample is made, so the error can name the line of the
    // score.
    for (const auto& r : recipe_names()) known = known || r == d.recipe;
    if (!known) fail("no instrument recipe called '" + d.recipe + "'");
    instruments_.push_back(d);
  }

  // Numbers start at 1, because 0 in a pattern cell means no instrument. They follow the order of
  // definition, which finish() keeps when it fills the module's list. Callers also use the empty
  // result as a test for an unknown name.
  std::optional<int> instrument_number(const std::string& name) const {
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
      if (instruments_[i].name == name) return static_cast<int>(i + 1);
    }
    return std::nullopt;
  }

  void phrase() {
    const std::string name = word();
    Phrase p;
    p.instrument = word();
    if (!instrument_number(p.instrument)) fail("phrase '" + name + "' uses unknown instrument '" + p.instrument + "'");
    if (phrases_.count(name)) fail("phrase '" + name + "' is defined twice");
    // run() checks the line's end only after the whole section, so the heading line needs its own
    // check before next_line() replaces it.
    expect_end_of_line();
    while (true) {
      if (!next_line()) fail_at_end("phrase '" + name + "' has no 'end'");
      bool ended = false;
      // Line breaks inside a phrase carry no meaning: tokens add rows until 'end', which may also
      // stand behind other tokens on a line.
      while (auto token = maybe_word()) {
        if (*token == "end") {
          ended = true;
          break;
        }
        row_token(*token, p);
      }
      if (ended) break;
    }
    phrases_[name] = p;
  }

  static std::optional<int> semitone_of(const std::string& name) {
    static const std::map<std::string, int> table = {{"C-", 0}, {"C#", 1}, {"D-", 2},  {"D#", 3},
                                                     {"E-", 4}, {"F-", 5}, {"F#", 6},  {"G-", 7},
                                                     {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }

  // Turns one token into rows appended to the phrase. "." is one empty row and ".8" eight;
  // "C-4/v32/H24*2" gives two equal rows with a note, a volume and an effect; "|" is a bar line
  // for the reader's eye and adds nothing.
  void row_token(const std::string& token, Phrase& p) {
    if (token == "|") return;
    if (token[0] == '.') {
      const int count = token.size() == 1 ? 1 : number(token.substr(1), "empty rows");
      if (count < 1 || count > rows_per_pattern) fail("'" + token + "': 1 to 64 empty rows");
      p.rows.insert(p.rows.end(), static_cast<std::size_t>(count), Row{});
      return;
    }
    std::string body = token;
    int repeat = 1;
    // The repeat count is cut off before the split at slashes, so it applies to the whole row and
    // not to its last part.
    if (const auto star = body.find('*'); star != std::string::npos) {
      repeat = number(body.substr(star + 1), "a repeat count");
      if (repeat < 1 || repeat > rows_per_pattern) fail("'" + token + "': repeat 1 to 64 times");
      body.erase(star);
    }
    std::vector<std::string> parts;
    std::istringstream split(body);
    std::string part;
    while (std::getline(split, part, '/')) parts.push_back(part);
    // The length test also protects the code below, which reads the third character of a note
    // without looking at the size again.
    if (parts.empty() || (parts[0].size() != 3 && parts[0] != "==" && parts[0] != "--")) {
      fail("'" + token + "' does not start with a note such as C-4, == or --");
    }
    Row row;
    const std::string& n = parts[0];
    if (n == "==") {
      row.note = -1;
    } else if (n == "--") {
      // no note
    } else {
      const auto semitone = semitone_of(n.substr(0, 2));
      if (!semitone || n[2] < '0' || n[2] > '7') fail("'" + n + "' is not a note (C-0 to B-7)");
      // Octave and semitone become one number so that transposing is plain addition: "A#5" is 5 *
      // 12 + 10 = 70. add_cell splits it again.
      row.note = (n[2] - '0') * 12 + *semitone;
    }
    for (std::size_t k = 1; k < parts.size(); ++k) {
      const std::string& q = parts[k];
      if (q.empty()) fail("'" + token + "': empty part between slashes");
      if (q[0] == 'v') {
        const int v = number(q.substr(1), "a volume");
        if (v < 0 || v > 64) fail("'" + token + "': volume 0 to 64");
        row.volume = v;
      } else if (q[0] == '@') {
        if (!instrument_number(q.substr(1))) fail("'" + token + "': unknown instrument '" + q.substr(1) + "'");
        row.instrument = q.substr(1);
      } else if (q[0] >= 'A' && q[0] <= 'Z') {
        std::size_t used = 0;
        int info = -1;
        try {
          if (q.size() == 3) info = std::stoi(q.substr(1), &used, 16);
        } catch (const std::logic_error&) {
        }
        // Both characters must be hex digits: "H24" gives used = 2 and info = 0x24, while "H2G"
        // stops after one digit and is refused. With a wrong length nothing is parsed and used
        // stays 0.
        if (used != 2 || info < 0) fail("'" + token + "': an effect is a letter and two hex digits, like H24");
        row.effect = std::make_pair(q[0], info);
      } else {
        fail("'" + token + "': unknown part '" + q + "'");
      }
    }
    p.rows.insert(p.rows.end(), static_cast<std::size_t>(repeat), row);
  }

  void pattern() {
    const std::string name = word();
    expect_end_of_line();
    if (pattern_index_.count(name)) fail("pattern '" + name + "' is defined twice");
    s3m_writer::Pattern pat;
    // The rows exist from the start, so each channel line can add its cells by row number.
    // Channels that the pattern does not mention simply have no cells.
    pat.rows.resize(rows_per_pattern);
    std::vector<bool> seen(channels_.size(), false);
    while (true) {
      if (!next_line()) fail_at_end("pattern '" + name + "' has no 'end'");
      const std::string first = word();
      if (first == "end") break;
      std::size_t column = channels_.size();
      for (std::size_t c = 0; c < channels_.size(); ++c) {
        if (channels_[c].name == first) column = c;
      }
      if (column == channels_.size()) fail("pattern '" + name + "': no channel called '" + first + "'");
      if (seen[column]) fail("pattern '" + name + "': channel '" + first + "' is given twice");
      seen[column] = true;
      // Each channel line starts at row 0 and its phrases follow one another without gaps. Rows
      // after the last phrase stay empty.
      int row_at = 0;
      while (auto use = maybe_word()) {
        // NAME[+N|-N][@INSTRUMENT][:ROWS]
        std::string phrase_name = *use;
        std::size_t take = rows_per_pattern;
        // The suffixes are cut off from the right: "riff-12@bass:16" gives 16 rows, then the
        // instrument bass, then a transposition of -12, and leaves "riff". Taking '@' before the
        // sign lets an instrument name contain '+' or '-', which a phrase name used here can't.
        if (const auto colon = phrase_name.find(':'); colon != std::string::npos) {
          take = static_cast<std::size_t>(number(phrase_name.substr(colon + 1), "a row count"));
          phrase_name.erase(colon);
        }
        std::optional<std::string> played_by;
        if (const auto at = phrase_name.find('@'); at != std::string::npos) {
          played_by = phrase_name.substr(at + 1);
          if (!instrument_number(*played_by)) fail("pattern '" + name + "': no instrument called '" + *played_by + "'");
          phrase_name.erase(at);
        }
        int transpose = 0;
        if (const auto sign = phrase_name.find_first_of("+-"); sign != std::string::npos) {
          transpose = number(phrase_name.substr(sign + 1), "a transposition");
          if (phrase_name[sign] == '-') transpose = -transpose;
          phrase_name.erase(sign);
        }
        const auto it = phrases_.find(phrase_name);
        if (it == phrases_.end()) fail("pattern '" + name + "': no phrase called '" + phrase_name + "'");
        // A copy, because revoicing and shortening apply to this use alone and the stored phrase
        // may be played again.
        Phrase used = it->second;
        if (played_by) revoice(used, *played_by);
        // The row count can only shorten a phrase; a count beyond its length adds no empty rows.
        if (take < used.rows.size()) used.rows.resize(take);
        for (const Row& r : used.rows) {
          if (row_at >= rows_per_pattern) {
            fail("pattern '" + name + "', channel '" + first + "': the phrases run past row 63");
          }
          add_cell(pat.rows[static_cast<std::size_t>(row_at)], static_cast<std::uint8_t>(column), r, used, transpose);
          ++row_at;
        }
      }
    }
    // The index is taken before the push, so it is the place the pattern is about to get. The
    // order list stores this number.
    pattern_index_[name] = module_.patterns.size();
    module_.patterns.push_back(pat);
  }

  // A phrase played on another instrument keeps its balance: the volumes it writes for
  // its own instrument are scaled to the other's, so an echo that restates a held note's
  // volume restates it at the echo's level, not the lead's.
  void revoice(Phrase& p, const std::string& instrument) const {
    const int from = instruments_.at(static_cast<std::size_t>(*instrument_number(p.instrument) - 1)).volume;
    const int to = instruments_.at(static_cast<std::size_t>(*instrument_number(instrument) - 1)).volume;
    for (Row& r : p.rows) {
      // Half of the divisor is added to round to nearest: volume 30 from an instrument at 48 to
      // one at 20 gives (600 + 24) / 48 = 13. The result is capped at 64 when the other instrument
      // is louder. Rows that name their own instrument keep their volume, since they are not
      // moved, and a source volume of 0 would divide by zero.
      if (r.volume && !r.instrument && from > 0) r.volume = std::min(64, (*r.volume * to + from / 2) / from);
    }
    p.instrument = instrument;
  }

  // Adds one row of a phrase to a pattern row. The instrument names were checked when they were
  // read, so the lookups below can be dereferenced directly.
  void add_cell(std::vector<s3m_writer::Cell>& row, std::uint8_t column, const Row& r, const Phrase& p, int transpose) {
    if (!r.note && !r.volume && !r.effect && !r.instrument) return;
    s3m_writer::Cell cell = s3m_writer::cell(column);
    if (r.note) {
      if (*r.note < 0) {
        cell.note = s3m_writer::note_cut;
      } else {
        const int n = *r.note + transpose;
        // Only the transposed value can fail here, as row_token has limited the written note. A 70
        // moved by -3 is 67, which becomes octave 5, semitone 7, the byte 0x57.
        if (n < 0 || n >= 8 * 12) fail("a transposed note falls outside C-0 to B-7");
        cell.note = s3m_writer::note(n / 12, n % 12);
        // A note always carries an instrument number, the row's own before the phrase's. A row
        // with just a volume or an effect carries none and so acts on the note already sounding.
        cell.instrument = static_cast<std::uint8_t>(*instrument_number(r.instrument.value_or(p.instrument)));
      }
    } else if (r.instrument) {
      cell.instrument = static_cast<std::uint8_t>(*instrument_number(*r.instrument));
    }
    if (r.volume) cell.volume = static_cast<std::uint8_t>(*r.volume);
    if (r.effect) {
      cell.command = s3m_writer::command(r.effect->first);
      cell.info = static_cast<std::uint8_t>(r.effect->second);
    }
    row.push_back(cell);
  }

  // Several order lines add up to one list. The end marker is left to finish(), so the list can
  // still grow.
  void order() {
    while (auto name = maybe_word()) {
      const auto it = pattern_index_.find(*name);
      if (it == pattern_index_.end()) fail("order list: no pattern called '" + *name + "'");
      module_.orders.push_back(static_cast<std::uint8_t>(it->second));
    }
  }

  void finish() {
    // Left channels take settings 0 to 7 and right ones 8 to 15, in column order, all
    // enabled ones first; the pan table gives each its own position.
    std::array<std::uint8_t, 32> settings{};
    settings.fill(s3m_writer::channel_disabled);
    std::array<std::uint8_t, 32> pans{};
    int left = 0;
    int right = 8;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      // A reference, so the increment below advances the counter of the channel's own side:
      // channels L, R, L get the settings 0, 8 and 1.
      int& next = channels_[c].right ? right : left;
      if (next == (channels_[c].right ? 16 : 8)) fail_at_end("at most 8 channels on each side");
      settings[c] = static_cast<std::uint8_t>(next++);
      // The valid bit marks the entry as set, so pan 7 is stored as 0x27. Unused channels keep 0,
      // without that bit.
      pans[c] = static_cast<std::uint8_t>(s3m_writer::pan_table_entry_valid | channels_[c].pan);
    }
    module_.channel_settings = settings;
    module_.pan_table = pans;
    // The order list ends with the end marker, and its length is kept even, as the
    // format's own tracker writes it.
    module_.orders.push_back(s3m_writer::order_end);
    // Two orders and the marker make three entries, so a second marker is added; three orders and
    // the marker are already even.
    if (module_.orders.size() % 2 == 1) module_.orders.push_back(s3m_writer::order_end);
    module_.sample_format = s3m_writer::sample_format_signed;
    // The order of definition must be kept, because the pattern cells already hold instrument
    // numbers counted from it.
    for (const auto& d : instruments_) {
      const SynthSample s = synthesise(d.recipe);
      s3m_writer::Instrument ins;
      ins.name = d.name;
      // Eight characters and the extension fill at most the 12 bytes of the file name field.
      ins.file_name = d.name.substr(0, 8) + ".smp";
      ins.data.resize(s.data.size());
      for (std::size_t i = 0; i < s.data.size(); ++i) ins.data[i] = static_cast<std::uint8_t>(s.data[i]);
      // The card interpolates between the byte it stands on and the next one in memory,
      // also on the loop's last byte, and the samples lie back to back there: so a loop
      // is followed by a copy of its first byte, and every pass joins as the loop does,
      // whatever instrument comes next.
      if (s.loops) {
        // loop_end is the index just past the loop: for a loop from 100 to 164 the copy of byte
        // 100 lands at 164, and bytes behind it move up by one. The loop bounds stay as they are,
        // while the sample length, taken from the data size, counts the extra byte.
        ins.data.insert(ins.data.begin() + static_cast<std::ptrdiff_t>(s.loop_end), ins.data[s.loop_begin]);
      }
      ins.volume = static_cast<std::uint8_t>(d.volume);
      ins.c2_speed = s.c2_speed;
      ins.flags = s.loops ? s3m_writer::sample_loops : 0;
      ins.loop_begin = s.loop_begin;
      ins.loop_end = s.loop_end;
      module_.instruments.push_back(ins);
    }
    if (module_.instruments.empty()) fail_at_end("the score has no instrument");
  }

  std::string file_;
  std::vector<std::string> lines_;
  std::size_t line_index_ = 0;
  std::istringstream current_;
  s3m_writer::Module module_;
  std::vector<Channel> channels_;
  std::vector<InstrumentDef> instruments_;
  std::map<std::string, Phrase> phrases_;
  std::map<std::string, std::size_t> pattern_index_;
};

}  // namespace

// The file name is used just to begin the error messages; the score itself comes from the text.
// Any error in it leaves as a ScoreError.
s3m_writer::Module build_module(const std::string& score_text, const std::string& file_name) {
  Parser parser(score_text, file_name);
  return parser.run();
}

}  // namespace song
