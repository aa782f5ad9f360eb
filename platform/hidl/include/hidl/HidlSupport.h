/*
 * Value types of hardware interfaces: strings, vectors, fixed arrays, handles carrying descriptors,
 * and the death recipient.
 */
#pragma once

#include <cutils/native_handle.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {
struct IBase;
}  // namespace V1_0
}  // namespace base
}  // namespace hidl

namespace hardware {

// A string that owns its characters; always NUL-terminated.
class hidl_string {
  public:
    hidl_string() = default;
    hidl_string(const char* s) : mValue(s ? s : "") {}  // NOLINT: implicit like std::string
    hidl_string(const char* s, size_t length) : mValue(s, length) {}
    hidl_string(const std::string& s) : mValue(s) {}        // NOLINT
    hidl_string(std::string&& s) : mValue(std::move(s)) {}  // NOLINT

    const char* c_str() const { return mValue.c_str(); }
    size_t size() const { return mValue.size(); }
    bool empty() const { return mValue.empty(); }
    operator std::string() const { return mValue; }  // NOLINT
    const std::string& str() const { return mValue; }
    void clear() { mValue.clear(); }
    void setToExternal(const char* data, size_t size) { mValue.assign(data, size); }

    bool operator==(const hidl_string& o) const { return mValue == o.mValue; }
    bool operator!=(const hidl_string& o) const { return mValue != o.mValue; }
    bool operator<(const hidl_string& o) const { return mValue < o.mValue; }

  private:
    std::string mValue;
};

inline bool operator==(const hidl_string& a, const char* b) {
    return a.str() == b;
}
inline bool operator==(const char* a, const hidl_string& b) {
    return b.str() == a;
}
inline bool operator==(const hidl_string& a, const std::string& b) {
    return a.str() == b;
}
inline std::string toString(const hidl_string& s) {
    return "\"" + s.str() + "\"";
}

// A vector of elements; copyable, like the generated code expects.
template <typename T>
class hidl_vec {
  public:
    hidl_vec() = default;
    hidl_vec(size_t size) : mItems(size) {}  // NOLINT
    hidl_vec(std::initializer_list<T> items) : mItems(items) {}
    hidl_vec(const std::vector<T>& items) : mItems(items) {}        // NOLINT
    hidl_vec(std::vector<T>&& items) : mItems(std::move(items)) {}  // NOLINT
    template <typename It>
    hidl_vec(It begin, It end) : mItems(begin, end) {}

    size_t size() const { return mItems.size(); }
    void resize(size_t size) { mItems.resize(size); }
    T* data() { return mItems.data(); }
    const T* data() const { return mItems.data(); }
    T& operator[](size_t i) { return mItems[i]; }
    const T& operator[](size_t i) const { return mItems[i]; }
    typename std::vector<T>::iterator begin() { return mItems.begin(); }
    typename std::vector<T>::iterator end() { return mItems.end(); }
    typename std::vector<T>::const_iterator begin() const { return mItems.begin(); }
    typename std::vector<T>::const_iterator end() const { return mItems.end(); }
    operator std::vector<T>() const { return mItems; }  // NOLINT
    bool operator==(const hidl_vec& o) const { return mItems == o.mItems; }
    bool operator!=(const hidl_vec& o) const { return mItems != o.mItems; }

  private:
    std::vector<T> mItems;
};

// A fixed-size array, as used for interface hashes.
template <typename T, size_t N>
struct hidl_array {
    hidl_array() : mItems{} {}
    hidl_array(const T (&items)[N]) { std::copy(items, items + N, mItems.begin()); }  // NOLINT
    T& operator[](size_t i) { return mItems[i]; }
    const T& operator[](size_t i) const { return mItems[i]; }
    T* data() { return mItems.data(); }
    const T* data() const { return mItems.data(); }
    static constexpr size_t size() { return N; }
    bool operator==(const hidl_array& o) const { return mItems == o.mItems; }

  private:
    std::array<T, N> mItems;
};

// A native handle (descriptors plus integers) that crosses processes. A handle made from a
// native_handle_t either borrows it or, with shouldOwn, closes and deletes it when done; a copy
// always owns a duplicate of every descriptor.
class hidl_handle {
  public:
    hidl_handle() = default;
    hidl_handle(const native_handle_t* handle) : mHandle(handle) {}  // NOLINT: borrows
    hidl_handle(const hidl_handle& other);
    hidl_handle(hidl_handle&& other) noexcept;
    hidl_handle& operator=(const hidl_handle& other);
    hidl_handle& operator=(hidl_handle&& other) noexcept;
    hidl_handle& operator=(const native_handle_t* handle);  // borrows
    ~hidl_handle();

    // Takes |handle|; with shouldOwn, closes its descriptors and deletes it when done.
    void setTo(native_handle_t* handle, bool shouldOwn = false);
    const native_handle_t* getNativeHandle() const { return mHandle; }
    operator const native_handle_t*() const { return mHandle; }  // NOLINT
    const native_handle_t* operator->() const { return mHandle; }

  private:
    void freeHandle();
    const native_handle_t* mHandle = nullptr;
    bool mOwnsHandle = false;
};

// Told when the process behind a proxy it was linked to dies.
struct hidl_death_recipient : virtual public RefBase {
    virtual void serviceDied(uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who) = 0;
};

// Instance names must not be usable as paths outside the registry.
bool isValidInstanceName(const std::string& name);

}  // namespace hardware
}  // namespace android
