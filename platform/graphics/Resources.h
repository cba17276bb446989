// Files compiled into the program (its bitmaps and cursor), found by name.
//
// The build turns every file of resources/ into an array and registers it under its file name
// without the extension ("W95_HTB" for W95_HTB.bmp) before main runs. Names are compared
// without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/rtl/SysUtils.h"

// A resource name the program does not hold.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

struct TResource {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// The bytes must live as long as the program. A later registration of a name replaces it.
void RegisterResource(const std::string& Name, const uint8_t* Data, size_t Size);

std::optional<TResource> FindResource(const std::string& Name);
// Raises EResNotFound "Resource <Name> not found".
TResource ResourceData(const std::string& Name);
