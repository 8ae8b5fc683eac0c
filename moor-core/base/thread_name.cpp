#include "moor-core/base/thread_name.h"

#include <pthread.h>

namespace moor {

std::string thread_name_prefix(std::string_view name) {
  constexpr std::size_t kMax = 15;
  if (name.size() <= kMax) return std::string(name);
  std::size_t cut = kMax;
  // Step back over continuation bytes so the cut lands on a character start.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

std::string set_thread_name(std::string_view name) {
  std::string applied = thread_name_prefix(name);
  pthread_setname_np(pthread_self(), applied.c_str());
  return applied;
}

}  // namespace moor
