/*
 * The result of a hardware-interface call: a Status (an exception code, or a transport error for
 * EX_TRANSACTION_FAILED) and, for Return<T>, the value.
 */
#pragma once

#include <utils/Errors.h>

#include <string>
#include <utility>

namespace android {
namespace hardware {

class Status final {
  public:
    enum Exception {
        EX_NONE = 0,
        EX_SECURITY = -1,
        EX_BAD_PARCELABLE = -2,
        EX_ILLEGAL_ARGUMENT = -3,
        EX_NULL_POINTER = -4,
        EX_ILLEGAL_STATE = -5,
        EX_NETWORK_MAIN_THREAD = -6,
        EX_UNSUPPORTED_OPERATION = -7,
        EX_HAS_REPLY_HEADER = -128,
        // Not an exception thrown by a service: the transaction itself failed, with the
        // status_t in transactionError().
        EX_TRANSACTION_FAILED = -129,
    };

    static Status ok() { return Status(); }
    static Status fromExceptionCode(int32_t exceptionCode);
    static Status fromExceptionCode(int32_t exceptionCode, const std::string& message);
    // OK stays OK; any other status_t becomes EX_TRANSACTION_FAILED with that error.
    static Status fromStatusT(status_t status);

    Status() = default;

    void setException(int32_t ex, const std::string& message);
    void setFromStatusT(status_t status);

    int32_t exceptionCode() const { return mException; }
    const std::string& exceptionMessage() const { return mMessage; }
    status_t transactionError() const {
        return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK;
    }
    bool isOk() const { return mException == EX_NONE; }
    std::string description() const;

  private:
    int32_t mException = EX_NONE;
    status_t mErrorCode = OK;
    std::string mMessage;
};

std::string exceptionToString(int32_t exception);
std::string statusToString(status_t status);
std::string toString(const Status& status);

namespace details {

// What Return<T> and Return<void> share: the status, and whether anyone looked at it. A failed
// status that nobody checked ends the process when the Return goes away, since the caller would
// otherwise act on a value that never arrived.
class return_status {
  public:
    return_status() = default;
    return_status(const Status& s) : mStatus(s) {}  // NOLINT
    return_status(const return_status&) = delete;
    return_status& operator=(const return_status&) = delete;
    return_status(return_status&& other) noexcept { *this = std::move(other); }
    return_status& operator=(return_status&& other) noexcept;
    ~return_status();

    bool isOkUnchecked() const { return mStatus.isOk(); }
    bool isOk() const {
        mCheckedStatus = true;
        return mStatus.isOk();
    }
    // Ends the process with the description unless the call succeeded.
    void assertOk() const;
    bool isDeadObject() const {
        mCheckedStatus = true;
        return mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
               mStatus.transactionError() == DEAD_OBJECT;
    }
    std::string description() const {
        mCheckedStatus = true;
        return mStatus.description();
    }
    const Status& getStatus() const {
        mCheckedStatus = true;
        return mStatus;
    }

  private:
    Status mStatus;
    mutable bool mCheckedStatus = false;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
  public:
    Return(T v) : details::return_status(), mVal(std::move(v)) {}   // NOLINT
    Return(const Status& s) : details::return_status(s), mVal{} {}  // NOLINT
    Return(Return&& other) noexcept = default;
    Return& operator=(Return&&) noexcept = default;

    T withDefault(T t) const { return isOk() ? mVal : t; }
    // The value; the call must have succeeded.
    operator T() const {  // NOLINT
        assertOk();
        return mVal;
    }

  private:
    T mVal;
};

template <>
class Return<void> : public details::return_status {
  public:
    Return() : details::return_status() {}
    Return(const Status& s) : details::return_status(s) {}  // NOLINT
    Return(Return&& other) noexcept = default;
    Return& operator=(Return&&) noexcept = default;
};

inline Return<void> Void() {
    return Return<void>();
}

}  // namespace hardware
}  // namespace android
