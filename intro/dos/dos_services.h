// The intro's only way to DOS. Every operation either does its job or ends the program
// at once with a fixed exit code; no caller ever sees a failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "intro/dos/handles.h"
#include "platform/machine.h"

namespace intro {

struct Program;

inline constexpr std::uint8_t exit_failed_block_read = 5;
inline constexpr std::uint8_t exit_failed_memory = 255;


FileHandle file_open(Program& p, std::string_view name);
// A read that delivers fewer bytes than asked (the file ended early) ends the program
// like a failed read: the loader never works on bytes that were never read.
void file_read_block(Program& p, FileHandle handle, std::span<std::uint8_t> buffer, std::uint16_t count);
void file_seek(Program& p, FileHandle handle, std::uint32_t position);
std::uint8_t file_read_u8(Program& p, FileHandle handle);
std::uint16_t file_read_u16(Program& p, FileHandle handle);
std::uint32_t file_read_u32(Program& p, FileHandle handle);
platform::InterruptVector get_interrupt_vector(Program& p, std::uint8_t number);
void set_interrupt_vector(Program& p, std::uint8_t number, platform::InterruptVector handler);
BlockHandle block_alloc(Program& p, std::uint16_t size_bytes);
void block_free(Program& p, BlockHandle block);

// The bytes of a block from block_alloc (at least the size asked for).
std::span<std::uint8_t> block_bytes(Program& p, BlockHandle block);

// Ends the program through DOS terminate.
[[noreturn]] void terminate(Program& p, std::uint8_t exit_code);

}  // namespace intro
