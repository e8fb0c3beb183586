// SDL2, loaded when a window or an audio device is first opened and not before, so a
// headless run never loads it (nor the display, sound and codec libraries it brings,
// some fifty, whose loading and relocation cost a headless start-up milliseconds).
// The files that talk to SDL include this header after SDL's own: each SDL function
// they call then goes through a pointer filled in by load().
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

// Every SDL function the window, its helpers and the audio output call.
#define MOLK_SDL_FUNCTIONS(X) \
  X(SDL_CloseAudioDevice) \
  X(SDL_CreateRGBSurfaceWithFormat) \
  X(SDL_CreateRenderer) \
  X(SDL_CreateTexture) \
  X(SDL_CreateWindow) \
  X(SDL_Delay) \
  X(SDL_DestroyRenderer) \
  X(SDL_DestroyTexture) \
  X(SDL_DestroyWindow) \
  X(SDL_FreeSurface) \
  X(SDL_GL_GetProcAddress) \
  X(SDL_GetCurrentDisplayMode) \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetDesktopDisplayMode) \
  X(SDL_GetDisplayBounds) \
  X(SDL_GetError) \
  X(SDL_GetRendererInfo) \
  X(SDL_GetRendererOutputSize) \
  X(SDL_GetWindowDisplayIndex) \
  X(SDL_GetWindowFlags) \
  X(SDL_GetWindowPosition) \
  X(SDL_GetWindowSize) \
  X(SDL_GetWindowSurface) \
  X(SDL_GetWindowWMInfo) \
  X(SDL_InitSubSystem) \
  X(SDL_LockSurface) \
  X(SDL_LockTexture) \
  X(SDL_OpenAudioDevice) \
  X(SDL_PauseAudioDevice) \
  X(SDL_PeepEvents) \
  X(SDL_PollEvent) \
  X(SDL_PumpEvents) \
  X(SDL_Quit) \
  X(SDL_QuitSubSystem) \
  X(SDL_RenderClear) \
  X(SDL_RenderCopy) \
  X(SDL_RenderPresent) \
  X(SDL_SetHintWithPriority) \
  X(SDL_SetRenderDrawColor) \
  X(SDL_SetRenderTarget) \
  X(SDL_SetTextureScaleMode) \
  X(SDL_SetWindowBordered) \
  X(SDL_SetWindowFullscreen) \
  X(SDL_SetWindowPosition) \
  X(SDL_SetWindowSize) \
  X(SDL_SetWindowTitle) \
  X(SDL_UnlockSurface) \
  X(SDL_UnlockTexture) \
  X(SDL_UpdateWindowSurfaceRects) \
  X(SDL_UpperBlit) \
  X(SDL_WaitEventTimeout) \
  X(SDL_WasInit)

namespace host::sdl {

struct Functions {
#define MOLK_SDL_POINTER(name) decltype(&::name) name = nullptr;
  MOLK_SDL_FUNCTIONS(MOLK_SDL_POINTER)
#undef MOLK_SDL_POINTER
};

// Loads the library and every function above, once; false, with `error`, when the
// library or a function is missing. Safe to call again and from any thread.
bool load(std::string& error);
// The functions, after load() returned true.
const Functions& functions();

}  // namespace host::sdl

#ifndef MOLK_SDL_LIBRARY_ITSELF
#define SDL_CloseAudioDevice (host::sdl::functions().SDL_CloseAudioDevice)
#define SDL_CreateRGBSurfaceWithFormat (host::sdl::functions().SDL_CreateRGBSurfaceWithFormat)
#define SDL_CreateRenderer (host::sdl::functions().SDL_CreateRenderer)
#define SDL_CreateTexture (host::sdl::functions().SDL_CreateTexture)
#define SDL_CreateWindow (host::sdl::functions().SDL_CreateWindow)
#define SDL_Delay (host::sdl::functions().SDL_Delay)
#define SDL_DestroyRenderer (host::sdl::functions().SDL_DestroyRenderer)
#define SDL_DestroyTexture (host::sdl::functions().SDL_DestroyTexture)
#define SDL_DestroyWindow (host::sdl::functions().SDL_DestroyWindow)
#define SDL_FreeSurface (host::sdl::functions().SDL_FreeSurface)
#define SDL_GL_GetProcAddress (host::sdl::functions().SDL_GL_GetProcAddress)
#define SDL_GetCurrentDisplayMode (host::sdl::functions().SDL_GetCurrentDisplayMode)
#define SDL_GetCurrentVideoDriver (host::sdl::functions().SDL_GetCurrentVideoDriver)
#define SDL_GetDesktopDisplayMode (host::sdl::functions().SDL_GetDesktopDisplayMode)
#define SDL_GetDisplayBounds (host::sdl::functions().SDL_GetDisplayBounds)
#define SDL_GetError (host::sdl::functions().SDL_GetError)
#define SDL_GetRendererInfo (host::sdl::functions().SDL_GetRendererInfo)
#define SDL_GetRendererOutputSize (host::sdl::functions().SDL_GetRendererOutputSize)
#define SDL_GetWindowDisplayIndex (host::sdl::functions().SDL_GetWindowDisplayIndex)
#define SDL_GetWindowFlags (host::sdl::functions().SDL_GetWindowFlags)
#define SDL_GetWindowPosition (host::sdl::functions().SDL_GetWindowPosition)
#define SDL_GetWindowSize (host::sdl::functions().SDL_GetWindowSize)
#define SDL_GetWindowSurface (host::sdl::functions().SDL_GetWindowSurface)
#define SDL_GetWindowWMInfo (host::sdl::functions().SDL_GetWindowWMInfo)
#define SDL_InitSubSystem (host::sdl::functions().SDL_InitSubSystem)
#define SDL_LockSurface (host::sdl::functions().SDL_LockSurface)
#define SDL_LockTexture (host::sdl::functions().SDL_LockTexture)
#define SDL_OpenAudioDevice (host::sdl::functions().SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice (host::sdl::functions().SDL_PauseAudioDevice)
#define SDL_PeepEvents (host::sdl::functions().SDL_PeepEvents)
#define SDL_PollEvent (host::sdl::functions().SDL_PollEvent)
#define SDL_PumpEvents (host::sdl::functions().SDL_PumpEvents)
#define SDL_Quit (host::sdl::functions().SDL_Quit)
#define SDL_QuitSubSystem (host::sdl::functions().SDL_QuitSubSystem)
#define SDL_RenderClear (host::sdl::functions().SDL_RenderClear)
#define SDL_RenderCopy (host::sdl::functions().SDL_RenderCopy)
#define SDL_RenderPresent (host::sdl::functions().SDL_RenderPresent)
#define SDL_SetHintWithPriority (host::sdl::functions().SDL_SetHintWithPriority)
#define SDL_SetRenderDrawColor (host::sdl::functions().SDL_SetRenderDrawColor)
#define SDL_SetRenderTarget (host::sdl::functions().SDL_SetRenderTarget)
#define SDL_SetTextureScaleMode (host::sdl::functions().SDL_SetTextureScaleMode)
#define SDL_SetWindowBordered (host::sdl::functions().SDL_SetWindowBordered)
#define SDL_SetWindowFullscreen (host::sdl::functions().SDL_SetWindowFullscreen)
#define SDL_SetWindowPosition (host::sdl::functions().SDL_SetWindowPosition)
#define SDL_SetWindowSize (host::sdl::functions().SDL_SetWindowSize)
#define SDL_SetWindowTitle (host::sdl::functions().SDL_SetWindowTitle)
#define SDL_UnlockSurface (host::sdl::functions().SDL_UnlockSurface)
#define SDL_UnlockTexture (host::sdl::functions().SDL_UnlockTexture)
#define SDL_UpdateWindowSurfaceRects (host::sdl::functions().SDL_UpdateWindowSurfaceRects)
#define SDL_UpperBlit (host::sdl::functions().SDL_UpperBlit)  // SDL_BlitSurface
#define SDL_WaitEventTimeout (host::sdl::functions().SDL_WaitEventTimeout)
#define SDL_WasInit (host::sdl::functions().SDL_WasInit)
#endif
