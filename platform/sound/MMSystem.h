// Wave device services: the multimedia wave input and output calls and the device volumes.
//
// On Windows they are the system's own (winmm); this header adds only what the program needs
// beyond them, declared at the end for both systems. On Linux they are written here over ALSA,
// with the contract below.
//
// Devices. The device lists are taken once per process, at the first call that needs them, and
// never change afterwards. Device 0 of a direction is ALSA's "default" PCM when it can be opened
// for that direction; the PCM devices of the sound cards follow ("plughw:CARD,DEVICE"), each in
// the directions it offers. Inputs open by source name too (waveInOpenSource, at the end), with
// the sources of the moment (SoundInputs.h) rather than the device list: "default" is ALSA's
// default PCM, a source of the sound server opens through ALSA's PulseAudio plugin, and any other
// name as an ALSA PCM name.
//
// Buffers. A caller fills a WAVEHDR (lpData, dwBufferLength, dwFlags = 0, and dwLoops = 0 for
// output), prepares it, and queues it with waveInAddBuffer or waveOutWrite. From then on the
// header and its bytes belong to the device until the device hands the header back: exactly once
// per queued header, through the callback given to the open call, with WIM_DATA (input) or
// WOM_DONE (output) and the header as the first parameter. An input header comes back full, or
// with what was recorded when waveInReset or waveInClose ended the recording (dwBytesRecorded).
// An output header comes back once its sound has been played. A header is unprepared before its
// bytes are freed; unpreparing one that is still queued is refused.
//
// Threads. Every open device has a thread of its own that reads or writes the PCM and runs the
// callback. It waits for a useful amount of sound or room (a header's worth, up to half the
// PCM's buffer, for capture; a period for playback) rather than waking for every few frames. The
// callback runs on the device thread, never while the device holds a lock of its own, so it may
// take the caller's locks; it must not call a wave function. The one exception: a device thread
// stuck in the PCM (a sound server that stopped answering) is waited for a fifth of a second by
// waveInReset, waveInClose and waveOutClose, which then hand the queued headers back on the
// caller's thread; such a thread sends no further messages (no WIM_CLOSE or WOM_CLOSE) and closes
// its PCM once it gets free. The other calls may come from any thread; calls on one handle are
// not made concurrently with its close.
//
// Volumes. The aux, wave output and MIDI output devices each carry one volume, a simple element
// of an ALSA mixer: "CD" for an aux device, "PCM" (or, without one, "Master") for a wave output
// device, "Synth" for a MIDI output device. The aux and MIDI devices are the mixers: "default"
// when it can be opened, then the sound cards' mixers ("hw:CARD"); a wave output device uses the
// mixer of its card ("default" for the default PCM). A device whose mixer lacks its element has
// no volume control: its capabilities say so and its volume calls return MMSYSERR_NOTSUPPORTED.
// A volume is one DWORD: the left level in the low 16 bits, the right level in the high 16 bits,
// 0..0xFFFF spread evenly over the element's range (a mono element takes the mean and reports it
// on both).
// A mixer is opened at the first call that needs it and kept open: a get reads the value the
// mixer holds after taking the changes made elsewhere (another program, the sound server) that
// it has been told of, without waiting for anything; a set writes through it. When the mixer's
// sound server or card goes away (killed, unplugged), the next call sees it at once: that call
// fails with MMSYSERR_ERROR and the mixer is closed. A later call opens it again, though no
// sooner than MixerRetryMs after the close or after an open that failed, so that a server
// started again is found within that time and a missing one costs next to nothing. The mixers
// still open are closed when the process ends. The calls are serialised by one lock: any thread
// may make them.
//
// Failures. A device that cannot be opened is refused by the open call, and WaveOpenErrorText
// (or WaveInOpenErrorText, WaveOutOpenErrorText, WaveInSourceOpenErrorText) then tells why. A
// device that fails while it runs (unplugged, sound server gone) hands back every queued header
// at once, with what it had recorded or unplayed, and so does every header queued after the
// failure: nothing waits for a header that never comes. WaveInFailure and WaveOutFailure tell
// why. Overruns and underruns are recovered and counted, not failures. A started input left
// without a queued header for longer than its PCM buffers counts as an overrun too: it then drops
// what the PCM holds and records on from the present.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32

#include "platform/rtl/WinApi.h"
// After windows.h: WIN32_LEAN_AND_MEAN leaves the multimedia calls out of it.
#include <mmsystem.h>
#undef PlaySound

// Volumes by device number. Windows takes a device number in place of an open handle for the wave
// and MIDI output volumes; these forms first try exactly that. Where the system refuses it (Wine
// takes only open handles, and has no MIDI devices), the wave output volume is the volume control
// of the device's line on its mixer (mixerOpen with MIXER_OBJECTF_WAVEOUT: the speakers line it
// plays into, else its own source line), packed as the system packs it: left in the low 16 bits,
// right in the high 16 bits, 0..0xFFFF spread evenly over the control's range. The aux volumes
// are the system's own calls, which take device numbers. A get leaves *pdwVolume untouched when
// it fails; the errors are the system's.
MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume);
MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume);
MMRESULT midiOutGetVolume(UINT uDeviceID, DWORD* pdwVolume);
MMRESULT midiOutSetVolume(UINT uDeviceID, DWORD dwVolume);

#else

using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using DWORD_PTR = uintptr_t;
using MMRESULT = UINT;

struct TWaveInDevice;
struct TWaveOutDevice;
using HWAVEIN = TWaveInDevice*;
using HWAVEOUT = TWaveOutDevice*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;
constexpr DWORD CALLBACK_TYPEMASK = 0x70000;
// The device may convert the format: every open converts as needed, so this changes nothing.
constexpr DWORD WAVE_MAPPED = 0x0004;

constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;
constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;   // frames per second
  DWORD nAvgBytesPerSec;  // nSamplesPerSec * nBlockAlign
  WORD nBlockAlign;       // bytes per frame: nChannels * wBitsPerSample / 8
  WORD wBitsPerSample;    // 8 (unsigned) or 16 (signed little-endian)
  WORD cbSize;
};

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;   // bytes at lpData
  DWORD dwBytesRecorded;  // input: bytes recorded into lpData
  DWORD_PTR dwUser;       // the caller's own
  DWORD dwFlags;          // WHDR_*
  DWORD dwLoops;          // output: must be 0, loops are not played
  WAVEHDR* lpNext;        // the caller's own
  DWORD_PTR reserved;
};

// The callback given to the open calls (with CALLBACK_FUNCTION, a TWaveCallback): the device's
// handle, the message, the instance value given to the open call, and for WIM_DATA / WOM_DONE the
// header. WIM_OPEN/WIM_CLOSE and WOM_OPEN/WOM_CLOSE are sent too (open and close, on the device
// thread). CALLBACK is the callbacks' calling convention, the system's own on Windows (__stdcall
// on 32 bits), so that `static void CALLBACK Proc(...)` is right on both systems.
#define CALLBACK

UINT waveInGetNumDevs();
UINT waveOutGetNumDevs();

// Opens device uDeviceID with the PCM format pwfx. dwCallback is a TWaveCallback cast to
// DWORD_PTR (fdwOpen with CALLBACK_FUNCTION) or 0 (CALLBACK_NULL). Refuses a device that does
// not exist or cannot be opened (MMSYSERR_BADDEVICEID, MMSYSERR_ERROR) and a format other than
// PCM with 8 or 16 bits and 1 or 2 channels (WAVERR_BADFORMAT); *phwi is then null.
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
// Queues an empty buffer. Sound is recorded into the queued buffers, in order, once started;
// while none is queued the device records nothing (a longer gap overruns and is dropped).
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Stops recording at the present: what the device has captured up to now goes into the queued
// buffers, those that fill are handed back, then the one begun with what it holds; the buffers
// not begun stay queued. Returns once that buffer is back (at most about a fifth of a second,
// however the PCM behaves). waveInStart records on into the buffers still queued.
MMRESULT waveInStop(HWAVEIN hwi);
// Stops recording and hands back every queued buffer; returns once all have been handed back
// (at most about a fifth of a second, however the PCM behaves).
MMRESULT waveInReset(HWAVEIN hwi);
// Resets, then ends the device's thread and closes the PCM. The handle is gone afterwards.
// Returns within about half a second, however the PCM behaves.
MMRESULT waveInClose(HWAVEIN hwi);

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// Queues a block for playing after the blocks queued before it. Whole frames are played; a
// partial frame at the end of a block is not.
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// Hands back what is still queued, unplayed, then ends the device's thread and closes the PCM.
// Returns within about half a second, however the PCM behaves.
MMRESULT waveOutClose(HWAVEOUT hwo);

// Device capabilities. Of the fields only szPname (the ALSA name) and the volume bits of dwSupport
// are meaningful. The size argument is the record's size; at most that many bytes are written.
using MMVERSION = UINT;
constexpr DWORD AUXCAPS_VOLUME = 0x0001;
constexpr DWORD AUXCAPS_LRVOLUME = 0x0002;
constexpr DWORD WAVECAPS_VOLUME = 0x0004;
constexpr DWORD WAVECAPS_LRVOLUME = 0x0008;
constexpr DWORD MIDICAPS_VOLUME = 0x0001;
constexpr DWORD MIDICAPS_LRVOLUME = 0x0002;
constexpr WORD AUXCAPS_AUXIN = 2;
constexpr WORD MOD_SWSYNTH = 7;

struct AUXCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  WORD wTechnology;
  WORD wReserved1;
  DWORD dwSupport;
};
struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
struct MIDIOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  WORD wTechnology;
  WORD wVoices;
  WORD wNotes;
  WORD wChannelMask;
  DWORD dwSupport;
};
static_assert(sizeof(AUXCAPSA) == 48 && sizeof(WAVEOUTCAPSA) == 52 && sizeof(MIDIOUTCAPSA) == 52);

UINT auxGetNumDevs();
UINT midiOutGetNumDevs();
// MMSYSERR_BADDEVICEID for a device that does not exist, MMSYSERR_INVALPARAM for a null record.
MMRESULT auxGetDevCapsA(UINT uDeviceID, AUXCAPSA* pac, UINT cbac);
MMRESULT waveOutGetDevCapsA(UINT uDeviceID, WAVEOUTCAPSA* pwoc, UINT cbwoc);
MMRESULT midiOutGetDevCapsA(UINT uDeviceID, MIDIOUTCAPSA* pmoc, UINT cbmoc);

// How long a mixer that went away, or could not be opened, is left closed (see Volumes above).
constexpr int MixerRetryMs = 3000;

// Volumes by device number. A get leaves *pdwVolume untouched when it fails. Errors:
// MMSYSERR_BADDEVICEID (no such device), MMSYSERR_NOTSUPPORTED (no volume element),
// MMSYSERR_ERROR (the mixer could not be opened, went away, or refused the value).
MMRESULT auxGetVolume(UINT uDeviceID, DWORD* pdwVolume);
MMRESULT auxSetVolume(UINT uDeviceID, DWORD dwVolume);
MMRESULT waveOutGetVolume(UINT uDeviceID, DWORD* pdwVolume);
MMRESULT waveOutSetVolume(UINT uDeviceID, DWORD dwVolume);
MMRESULT midiOutGetVolume(UINT uDeviceID, DWORD* pdwVolume);
MMRESULT midiOutSetVolume(UINT uDeviceID, DWORD dwVolume);

// Why the last open call on this thread failed, naming the device and the reason ("Cannot open
// the sound input device 0 ("default"): No such file or directory"); empty after a success.
std::string WaveOpenErrorText();

#endif

// The callback given to the open calls: the device's handle, the message, the instance value
// given to the open call, and the two message parameters (for WIM_DATA and WOM_DONE the header).
using TWaveCallback = void(CALLBACK*)(void* hDevice, UINT uMsg, DWORD_PTR dwInstance,
                                      DWORD_PTR dwParam1, DWORD_PTR dwParam2);

// Opens the capture source named Source (a name from ListSoundInputs, SoundInputs.h, or on Linux
// any ALSA PCM name) as waveInOpen opens a device; the handle is used and closed as waveInOpen's.
// "default" is the system's default input (WAVE_MAPPER on Windows, ALSA's "default" PCM on
// Linux). A name that is no source now is refused with MMSYSERR_BADDEVICEID, as is, on Linux, a
// sound server's source whose name holds a quote, a backslash or a control character.
MMRESULT waveInOpenSource(HWAVEIN* phwi, const std::string& Source, const WAVEFORMATEX* pwfx,
                          DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
// Why waveInOpenSource of Source failed, given what it returned ("Cannot open the sound input
// "<name>": <reason>"); empty for MMSYSERR_NOERROR. On the thread of the open call, right after it.
std::string WaveInSourceOpenErrorText(const std::string& Source, MMRESULT Result);

// Why waveInOpen or waveOutOpen of device uDeviceID failed, given what it returned: names the
// device and the reason ("Cannot open the sound input device 0 ("default"): ..."); empty for
// MMSYSERR_NOERROR. Call it on the thread that made the open call, right after it.
std::string WaveInOpenErrorText(UINT uDeviceID, MMRESULT Result);
std::string WaveOutOpenErrorText(UINT uDeviceID, MMRESULT Result);
// Why the device stopped working while it ran; empty while it works. The Windows devices report
// no failure while they run: empty there.
std::string WaveInFailure(HWAVEIN hwi);
std::string WaveOutFailure(HWAVEOUT hwo);
// How many overruns (input) or underruns (output) the device has recovered from since it opened.
// Safe from any thread while the handle is open. The Windows devices do not tell: 0 there.
uint32_t WaveInXrunCount(HWAVEIN hwi);
uint32_t WaveOutXrunCount(HWAVEOUT hwo);
