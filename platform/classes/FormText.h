// The text form format and its conversion to the binary component stream (Streaming.h).
//
//   object MainForm: TMainForm          "inherited" and "inline" open a component too;
//     Caption = 'Rec'#13#10'ord'        strings: quoted parts ('' is a quote) and #n / #$hex
//     Width = 320                       character codes (Unicode code points, stored as UTF-8),
//     Ratio = 1.5                       joined directly or with + ; integers (decimal or $hex),
//     Visible = False                   reals, True/False, nil, identifiers (enumeration values,
//     Options = [ofA, ofB]              component names, handler names), sets, binary data in
//     Picture.Data = { 0A0B 0C }        hex, lists ( ... )
//     Font.Color = clRed                nested properties by dotted name
//     object Button1: TButton
//       OnClick = Button1Click
//     end
//   end
//
// Properties may come before or after the children; the stream gets them first.
#pragma once

#include <string>
#include <string_view>

// Raises EReadError "Line N: <what is wrong>" for text that is not a well-formed form.
std::string ObjectTextToBinary(std::string_view Text);
