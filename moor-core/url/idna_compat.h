#pragma once

#include <string>
#include <string_view>

namespace moor::url {

// Brings a domain (UTF-8) from the IDNA mapping of the system's ICU (Unicode
// 15.0) to that of Unicode 15.1, which browsers and the URL Standard's tests
// follow: code points whose mapping changed are replaced by their 15.1
// mapping before the domain goes to ICU. Returns true and fills `out` when
// anything changed; false (out untouched) otherwise.
//
// The 15.1 changes covered: U+1E9E maps to U+00DF (not "ss"); Georgian capital
// letters, U+04C0, U+2183 and five CJK compatibility ideographs whose
// normalisation was corrected map to their case-folded or normalised forms
// instead of being disallowed; the deprecated format characters U+206A to
// U+206F, U+180E, the Hangul fillers (U+115F, U+1160, U+3164, U+FFA0) and the
// Khmer inherent vowels U+17B4 and U+17B5 are ignored instead of disallowed.
bool map_to_unicode_15_1(std::string_view domain, std::string& out);

}  // namespace moor::url
