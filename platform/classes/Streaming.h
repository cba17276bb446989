// The binary component stream: a stored component tree (a form with its components) as bytes.
//
// Layout: the signature "TPF0", then one component:
//   [flags]  optional byte 0xF0 | flags (1 inherited, 2 child position follows as a value,
//            4 inline)
//   class name, component name   short strings (length byte, bytes)
//   properties                   each a short-string name ("Font.Color" for nested objects)
//                                and a value (a value-type byte and its data); a zero byte ends
//   children                     components as above; a zero byte ends
// Integers are little-endian. Every property goes through the published-property tables
// (Published.h): the reader knows nothing of particular classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/Component.h"

enum TValueType : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,  // 10-byte extended precision real
  vaString = 6,    // length byte, bytes
  vaIdent = 7,     // length byte, bytes
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,   // 32-bit length, bytes
  vaSet = 11,      // short strings, ended by an empty one
  vaLString = 12,  // 32-bit length, bytes
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,  // 64-bit integer of ten-thousandths
  vaDate = 17,      // double
  vaWString = 18,   // 32-bit count of UTF-16 units, units
  vaInt64 = 19,
  vaUTF8String = 20,  // 32-bit length, bytes
  vaDouble = 21,
};

constexpr char FilerSignature[4] = {'T', 'P', 'F', '0'};

// Reads a stream into Root, or, when Root is nullptr, into a new component of the stream's root
// class made with Owner. Returns the root.
//
// Children are looked up among the root's components by name and created (owned by the root,
// given their enclosing component through SetParentComponent) when missing, so the same stream
// can be read twice into one root. The root's published fields are set to the components of
// their names; events are bound to the root's published handlers by name; component references
// are resolved by name once the whole tree is read (the root itself or a component it owns).
// Every component read is marked loading, and then gets Loaded() in reading order, root first
// (or joins the global loading batch when one is open).
//
// A malformed stream raises EReadError naming the component and the property being read
// ("Error reading Button1.Caption: ..."); so does every other failure while reading: a value
// outside the range a property takes (a form larger than any screen), a setter's own error,
// memory running out. Lengths are checked against the stream before anything is allocated for
// them, and nesting is bounded. Components already created stay with their owner, a root created
// here is released, and no component is left marked loading or reading.
// Main thread only.
TComponent* ReadComponentStream(std::string_view Data, TComponent* Root,
                                TComponent* Owner = nullptr);

// Writes Root and its children (TComponent::GetChildren) as a stream. Properties whose value is
// their default, or whose stored rule says no, are left out. Raises EWriteError for a component
// whose class is not registered.
std::string WriteComponentStream(TComponent* Root);

// The global loading batch. While one is open, readers hand the components they read to it
// instead of calling Loaded; NotifyGlobalLoading calls Loaded on them in reading order, and
// EndGlobalLoading closes the batch (without Loaded for components not yet notified). Batches
// nest; only the outermost closes. Main thread only.
void BeginGlobalLoading();
void NotifyGlobalLoading();
void EndGlobalLoading();
bool GlobalLoadingOpen();
