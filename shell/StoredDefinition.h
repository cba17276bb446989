// The main window's stored definition and the loader that builds a form from it.
//
// The definition is a binary component stream (platform/classes/Streaming.h) whose root is the
// main window. The build compiles it from the text form MailUnit1.form and scrambles it with a
// repeating 8-byte XOR key (byte i with key[i mod 8]); the program holds only the scrambled
// bytes. InitializeStoredDefinition turns a private copy of them back into the plain stream
// before the main window is created; FinalizeStoredDefinition releases it. The scrambling is no
// protection, only the stored form of the text; there is no header, length or check value.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classes/Published.h"
#include "platform/forms/Forms.h"

constexpr size_t ScrambleKeySize = 8;
// The key the build scrambles the definition with: shell/CMakeLists.txt gives the same text to the
// form compiler and to this program.
extern const std::array<uint8_t, ScrambleKeySize> ScrambleKey;

// The definition: scrambled until InitializeStoredDefinition, plain after it, empty after
// FinalizeStoredDefinition.
extern std::string MainFormDefinition;

// The scrambled bytes as the build stored them; never written.
std::string_view StoredMainFormDefinition();

// XORs byte i of Text with ScrambleKey[i mod 8], in place. Scrambles and descrambles alike.
void DescrambleDefinition(std::string& Text);

// Reads the stream Text into Instance (which the reader may replace; the result is stored back).
// Returns true; read errors (EReadError) propagate.
bool ReadComponentFromText(TComponent*& Instance, std::string_view Text);

// Reads Text into Instance once for each class level of Instance's registered class below
// RootAncestor, the most ancestral level first. Opens and closes the global loading batch unless
// Instance is already being loaded, and gives every component read the Loaded notice at the end.
// Returns true when at least one level was read. Holds the global name-space lock meanwhile.
bool InitComponentFromText(TComponent* Instance, const TClassInfo* RootAncestor,
                           std::string_view Text);

// The construction of a form from a definition: unless Form is a plain TForm or is being
// designed, marks it as being created, reads Text into it through InitComponentFromText (a
// message box "Initialization failure!" tells when nothing was read), clears the mark in every
// case and, with OldCreateOrder, fires its creation event. The caller is the form's constructor;
// it holds the global name-space lock for the whole construction. A constructor sees its own
// class as the instance's class, so this reads the levels down to the constructor's class.
void InitFormFromDefinition(TForm& Form, std::string_view Text);

// The texts of the stored definition are its source texts: after a form was read, this puts each
// text in the program's language (Tr): the string properties Caption, Hint, Title and Filter of
// Root and of every component it owns, at any depth. The stored definition stays as it is.
void TranslateStoredTexts(TComponent& Root);

// The unit's initialisation and finalisation, run once each by the program entry.
void InitializeStoredDefinition();
void FinalizeStoredDefinition();
