// Colour properties of stored forms, stored the way the controls' own Color and Font.Color are: a
// 32-bit signed integer (system colours come out negative), written as its name when the colour
// has one (clRed, clBtnFace); the reader takes names as well as numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/classes/Published.h"
#include "platform/graphics/Graphics.h"

// Adds the colour property Name to the class that Builder registers. Get returns and Set takes a
// TColor (member function pointers or callables taking C&). Without a Default the colour is
// always written.
template <typename C, typename G, typename S>
TClassBuilder<C>& PublishColor(TClassBuilder<C>& Builder, const std::string& Name, G Get, S Set,
                               std::optional<TColor> Default) {
  std::optional<int64_t> stored;
  if (Default) stored = static_cast<int32_t>(*Default);
  return Builder
      .Integer(
          Name, [Get](C& x) { return static_cast<int32_t>(std::invoke(Get, x)); },
          [Set](C& x, int32_t v) { std::invoke(Set, x, static_cast<TColor>(v)); }, stored)
      .Identifiers(
          [](const std::string& Ident) -> std::optional<int64_t> {
            if (const auto color = IdentToColor(Ident)) return static_cast<int32_t>(*color);
            return std::nullopt;
          },
          [](int64_t Value) { return ColorToIdent(static_cast<TColor>(Value)); });
}
