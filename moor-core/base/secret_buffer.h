#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace moor {

// Bytes of a secret (password, key, identity text, decrypted document). The
// memory is overwritten (wipe_memory) over its whole capacity whenever
// it is released: on destruction, on move-assignment over it, on clear() and
// when growth moves the bytes to a larger allocation. It is never copied
// implicitly: copies are explicit through clone(), and moves leave the source
// empty. Not thread-safe; one owner at a time.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  // A copy of `bytes` (the caller remains responsible for wiping its own copy).
  explicit SecretBuffer(std::string_view bytes);
  explicit SecretBuffer(std::span<const std::uint8_t> bytes);
  // `size` zero bytes.
  static SecretBuffer zeros(std::size_t size);

  ~SecretBuffer();
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  [[nodiscard]] SecretBuffer clone() const { return SecretBuffer(view()); }

  [[nodiscard]] std::size_t size() const { return m_size; }
  [[nodiscard]] std::size_t capacity() const { return m_capacity; }
  [[nodiscard]] bool empty() const { return m_size == 0; }
  [[nodiscard]] char* data() { return m_data; }
  [[nodiscard]] const char* data() const { return m_data; }
  [[nodiscard]] std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(m_data); }
  [[nodiscard]] const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(m_data); }
  [[nodiscard]] std::string_view view() const { return {m_data == nullptr ? "" : m_data, m_size}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes(), m_size}; }
  [[nodiscard]] std::span<std::uint8_t> mutable_span() { return {bytes(), m_size}; }

  // Appends bytes; growth moves the content and wipes the old allocation.
  void append(std::string_view bytes);
  void append(std::span<const std::uint8_t> bytes);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  // Replaces the content (the old bytes are wiped first).
  void assign(std::string_view bytes);
  // New bytes past the old size are zero; shrinking wipes the bytes cut off.
  void resize(std::size_t size);
  void reserve(std::size_t capacity);
  // Wipes the content; the allocation is kept for reuse.
  void clear();
  // Wipes and releases the allocation.
  void reset();

  // Constant-time comparison of the contents (lengths may leak).
  [[nodiscard]] bool operator==(const SecretBuffer& other) const;
  [[nodiscard]] bool equals(std::string_view bytes) const;

 private:
  void grow_to(std::size_t capacity);

  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// Zeroes a buffer in a way the compiler must not optimise away (glibc's
// explicit_bzero), for memory that held a secret and is about to be freed.
void wipe_memory(void* data, std::size_t size);

// Wipes a plain string that held a secret over its whole capacity (bytes left
// there by earlier, longer contents too), then empties it.
void wipe_string(std::string& text);

// A secret typed or read into a plain string: copies it into a SecretBuffer
// and wipes the string (wipe_string).
[[nodiscard]] SecretBuffer take_secret(std::string& text);

}  // namespace moor
