/*
 * Holds secret bytes in a heap block with a single owner and zeroes the block before freeing it.
 * Growth copies into a fresh block and wipes the old one, and a move empties its source, so one
 * buffer is left to wipe and free.
 */
#include "moor-core/base/secret_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace moor {

void wipe_memory(void* data, std::size_t size) {
  // Unlike a plain memset before a free, explicit_bzero is not removed by the optimiser.
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void wipe_string(std::string& text) {
  wipe_memory(text.data(), text.capacity());
  text.clear();
}

// The copy must come before the wipe; the caller's string ends up empty.
SecretBuffer take_secret(std::string& text) {
  SecretBuffer secret(text);
  wipe_string(text);
  return secret;
}

SecretBuffer::SecretBuffer(std::string_view bytes) { append(bytes); }

SecretBuffer::SecretBuffer(std::span<const std::uint8_t> bytes) { append(bytes); }

SecretBuffer SecretBuffer::zeros(std::size_t size) {
  SecretBuffer buffer;
  buffer.resize(size);
  return buffer;
}

SecretBuffer::~SecretBuffer() { reset(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
  other.m_data = nullptr;
  other.m_size = 0;
  other.m_capacity = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  // Without this test a self-move would free the block and then keep its null pointer.
  if (this != &other) {
    reset();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_capacity = 0;
  }
  return *this;
}

void SecretBuffer::grow_to(std::size_t capacity) {
  if (capacity <= m_capacity) return;
  // If the allocation throws, the buffer still has its old block and contents.
  auto* fresh = new char[capacity];
  if (m_size > 0) std::memcpy(fresh, m_data, m_size);
  wipe_memory(m_data, m_capacity);
  delete[] m_data;
  m_data = fresh;
  m_capacity = capacity;
}

void SecretBuffer::reserve(std::size_t capacity) { grow_to(capacity); }

void SecretBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  // The size does not exceed the capacity, so the subtraction cannot wrap.
  if (bytes.size() > m_capacity - m_size) {
    // For example, 40 bytes into an empty buffer allocate 40; one more byte then allocates max(41,
    // 80, 32) = 80.
    grow_to(std::max({m_size + bytes.size(), m_capacity * 2, std::size_t{32}}));
  }
  std::memcpy(m_data + m_size, bytes.data(), bytes.size());
  m_size += bytes.size();
}

void SecretBuffer::append(std::span<const std::uint8_t> bytes) {
  append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void SecretBuffer::assign(std::string_view bytes) {
  clear();
  append(bytes);
}

void SecretBuffer::resize(std::size_t size) {
  if (size > m_size) {
    grow_to(std::max(size, m_capacity));
    // new char[] leaves memory uninitialised, and zeros() relies on this fill.
    std::memset(m_data + m_size, 0, size - m_size);
  } else {
    // Shrinking wipes the dropped tail at once but keeps the capacity.
    wipe_memory(m_data + size, m_size - size);
  }
  m_size = size;
}

void SecretBuffer::clear() {
  wipe_memory(m_data, m_capacity);
  m_size = 0;
}

void SecretBuffer::reset() {
  wipe_memory(m_data, m_capacity);
  delete[] m_data;
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

bool SecretBuffer::equals(std::string_view bytes) const {
  if (bytes.size() != m_size) return false;
  // Every byte is compared whatever the earlier ones held, so the time taken
  // does not tell how much of a guess was right.
  const volatile unsigned char* mine = reinterpret_cast<const unsigned char*>(m_data);
  const volatile unsigned char* theirs = reinterpret_cast<const unsigned char*>(bytes.data());
  // Gathers differing bits with OR, so one mismatch, say 0x41 ^ 0x43 = 0x02, stays non-zero to the
  // end. Two empty values compare equal.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < m_size; ++i)
    difference = static_cast<unsigned char>(difference | (mine[i] ^ theirs[i]));
  return difference == 0;
}

bool SecretBuffer::operator==(const SecretBuffer& other) const { return equals(other.view()); }

}  // namespace moor
