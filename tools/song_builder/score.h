// The song's score: a readable text of channels, instruments, phrases, patterns and the
// order list, turned into a Scream Tracker 3 module by the S3M writer.
//
//   title "text"            speed N    tempo N    global N    master N
//   channel NAME L|R PAN    (in column order; PAN 0 to 15)
//   instrument NAME RECIPE VOLUME
//   phrase NAME INSTRUMENT  ...row tokens...  end
//   pattern NAME            CHANNEL PHRASE[+N|-N] ... (one line per channel)  end
//   order NAME NAME ...
//
// A row token is "." (one empty row), ".N" (N empty rows), or a note ("C-4", "C#4",
// "==" note cut, "--" no note) with optional parts after slashes: "vNN" volume (decimal),
// "@NAME" instrument, "Xhh" effect letter and two hex digits. "*N" at the end repeats
// the row N times: "C-2/v48/H24*2". "|" only marks bars for the reader. A '#' at the
// start of a word begins a comment (inside a note it is a sharp). In a pattern, a phrase
// is named as NAME[+N|-N][@INSTRUMENT][:ROWS]: moved by N semitones, played on another
// instrument (notes without their own "@", their volumes scaled by the two instruments'
// volumes), or cut to its first ROWS rows.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/s3m_writer/s3m_writer.h"

namespace song {

struct ScoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses the score and synthesises its instruments. Errors name the file and line.
s3m_writer::Module build_module(const std::string& score_text, const std::string& file_name);

}  // namespace song
