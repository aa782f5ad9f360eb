/*
 * What every hand-written interface library repeats, written once: the names of an interface and
 * its methods, the trace section and instrumentation events of a call on each side, the wire form
 * of arguments and results, the steps of a proxy's, a stub's and a pass-through wrapper's method,
 * the base interface's hash at the end of every hash chain, the text of an interface object, and
 * the entry of the stub and pass-through constructors into the runtime's tables while the library
 * is loaded. A method of an interface library then says only what is its own: its name and code,
 * its arguments and its results.
 */
#pragma once

#include <android/hidl/base/1.0/BnHwBase.h>
#include <android/hidl/base/1.0/IBase.h>
#include <android/log.h>
#include <cutils/trace.h>
#include <hidl/HidlBinderSupport.h>
#include <hidl/HidlInstrumentor.h>
#include <hidl/Status.h>
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <platform/Trace.h>
#include <utils/StrongPointer.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Traces the rest of the scope in the hardware-interface category. Names are
// "HIDL::<Interface>::<method>::client", "::server" or "::passthrough".
#define HIDL_TRACE(name) ::platform::ScopedTrace _hidl_trace(ATRACE_TAG_HAL, name)

namespace android {
namespace hardware {
namespace details {

// The hash of android.hidl.base@1.0::IBase, the last entry of every interface's hash chain.
// Not inline: gcc makes an inline variable a unique symbol, and a library that binds one can no
// longer be unloaded.
constexpr uint8_t kIBaseHash[32] = {0xec, 0x7f, 0xd7, 0x9e, 0xd0, 0x2d, 0xfa, 0x85,
                                    0xbc, 0x49, 0x94, 0x26, 0xad, 0xae, 0x3e, 0xbe,
                                    0x23, 0xef, 0x05, 0x24, 0xf3, 0xcd, 0x69, 0x57,
                                    0x13, 0x93, 0x24, 0xb8, 0x3b, 0x18, 0xca, 0x4c};

// ---- names -------------------------------------------------------------------------------------

// An interface as its calls name it.
struct InterfaceName {
    const char* package;     // "vendor.x.foo", for instrumentation
    const char* version;     // "1.0", for instrumentation
    const char* name;        // "IFoo", for traces and instrumentation
    const char* descriptor;  // "vendor.x.foo@1.0::IFoo", the token at the head of every request
};

// One method of an interface: its name in traces and instrumentation, and its transaction code.
// An interface library declares one constant per method beside its interface's InterfaceName.
struct Method {
    const InterfaceName& interface;
    const char* name;
    uint32_t code;
};

// ---- tracing and instrumentation ---------------------------------------------------------------

enum class CallSide { kClient, kServer, kPassthrough };

// Pointers to |values|, as instrumentation is given a call's arguments or results.
template <typename... T>
std::vector<void*> pointersTo(const T&... values) {
    return {const_cast<void*>(static_cast<const void*>(&values))...};
}

// One call of a method on one side, as tracing and instrumentation see it: from construction to
// destruction the trace section "HIDL::<interface>::<method>::<side>", at construction the entry
// event with the arguments, at exit() the exit event with the results. Events carry the package,
// version and interface name of |reportedAs|: a wrapper of a later version reports the methods
// it inherits under its own version.
class CallReport {
  public:
    CallReport(const HidlInstrumentor& instrumentor, const InterfaceName& reportedAs,
               const char* method, CallSide side, std::vector<void*> args)
        : mInstrumentor(instrumentor),
          mReportedAs(reportedAs),
          mMethod(method),
          mSide(side),
          mArgs(std::move(args)) {
        // The name is put together only while the category is traced.
        if (::platform::TraceEnabled(ATRACE_TAG_HAL)) {
            std::string name = std::string("HIDL::") + reportedAs.name + "::" + method + "::" +
                               (side == CallSide::kClient   ? "client"
                                : side == CallSide::kServer ? "server"
                                                            : "passthrough");
            mTrace.emplace(ATRACE_TAG_HAL, name.c_str());
        }
        report(false, &mArgs);
    }
    CallReport(const HidlInstrumentor& instrumentor, const Method& method, CallSide side,
               std::vector<void*> args)
        : CallReport(instrumentor, method.interface, method.name, side, std::move(args)) {}
    CallReport(const CallReport&) = delete;
    CallReport& operator=(const CallReport&) = delete;

    void exit(std::vector<void*> results) const { report(true, &results); }
    // The exit event with the arguments' vector again, for a side that reports no values.
    void exitWithArgs() { report(true, &mArgs); }

  private:
    void report(bool exit, std::vector<void*>* values) const {
        // No table of events: a static in an inline function is a unique symbol to gcc (see
        // kIBaseHash).
        InstrumentationEvent event =
                mSide == CallSide::kClient   ? (exit ? CLIENT_API_EXIT : CLIENT_API_ENTRY)
                : mSide == CallSide::kServer ? (exit ? SERVER_API_EXIT : SERVER_API_ENTRY)
                                             : (exit ? PASSTHROUGH_EXIT : PASSTHROUGH_ENTRY);
        mInstrumentor.instrument(event, mReportedAs.package, mReportedAs.version, mReportedAs.name,
                                 mMethod, values);
    }

    const HidlInstrumentor& mInstrumentor;
    const InterfaceName& mReportedAs;
    const char* const mMethod;
    const CallSide mSide;
    std::vector<void*> mArgs;
    std::optional<::platform::ScopedTrace> mTrace;
};

// ---- wire form of values -----------------------------------------------------------------------

// One argument or result as it travels. Enumerations travel as their underlying integer. An
// interface library adds writeValue and readValue for its own structures, vectors and interface
// types in its own namespace, where the calls below find them by the argument's type.
inline status_t writeValue(Parcel* parcel, int32_t v) {
    return parcel->writeInt32(v);
}
inline status_t writeValue(Parcel* parcel, uint8_t v) {
    return parcel->writeUint8(v);
}
inline status_t writeValue(Parcel* parcel, const hidl_string& s) {
    return writeString(parcel, s);
}
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
status_t writeValue(Parcel* parcel, E e) {
    return writeValue(parcel, static_cast<std::underlying_type_t<E>>(e));
}

inline status_t readValue(const Parcel& parcel, int32_t* v) {
    return parcel.readInt32(v);
}
inline status_t readValue(const Parcel& parcel, uint8_t* v) {
    return parcel.readUint8(v);
}
inline status_t readValue(const Parcel& parcel, hidl_string* s) {
    return readString(parcel, s);
}
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
status_t readValue(const Parcel& parcel, E* e) {
    return readValue(parcel, reinterpret_cast<std::underlying_type_t<E>*>(e));
}

// |values| in order, each only while the ones before it went well: the first error, or OK.
template <typename... T>
status_t writeValues([[maybe_unused]] Parcel* parcel, const T&... values) {
    status_t err = OK;
    ((err = err == OK ? writeValue(parcel, values) : err), ...);
    return err;
}
template <typename... T>
status_t readValues([[maybe_unused]] const Parcel& parcel, T*... values) {
    status_t err = OK;
    ((err = err == OK ? readValue(parcel, values) : err), ...);
    return err;
}

// ---- proxy -------------------------------------------------------------------------------------

// A proxy's call of one method: traced and reported on the client side; sends the interface
// token and the arguments with the method's code and, for a two-way call, reads the status and
// the results from the reply. What fails comes back as the Status the method returns: a write or
// read error as a failed transaction, or the transport error or remote status callRemote gives;
// the exit is reported only when the results arrived.
class ClientCall {
  public:
    ClientCall(IBinder* remote, const HidlInstrumentor& instrumentor, const Method& method)
        : mRemote(remote), mInstrumentor(instrumentor), mMethod(method) {}
    // |proxy| is a BpHw class: its binder and its instrumentation.
    template <typename Proxy>
    ClientCall(Proxy* proxy, const Method& method) : ClientCall(proxy->remote(), *proxy, method) {}

    // A two-way method with a single result R.
    template <typename R, typename... Args>
    Return<R> returning(const Args&... args) {
        CallReport report(mInstrumentor, mMethod, CallSide::kClient, pointersTo(args...));
        Parcel data, reply;
        R result;
        Status status = transact(&data, &reply, 0, args...);
        if (status.isOk()) status = read(reply, &result);
        if (!status.isOk()) return status;
        report.exit(pointersTo(result));
        return result;
    }

    // A two-way method whose results go to |cb|, which is called before the exit is reported.
    template <typename... Results, typename... Args>
    Return<void> returningTo(const std::function<void(Results...)>& cb, const Args&... args) {
        CallReport report(mInstrumentor, mMethod, CallSide::kClient, pointersTo(args...));
        Parcel data, reply;
        std::tuple<std::decay_t<Results>...> results;
        Status status = transact(&data, &reply, 0, args...);
        if (status.isOk()) {
            status = std::apply([&](auto&... r) { return read(reply, &r...); }, results);
        }
        if (!status.isOk()) return status;
        std::apply(cb, results);
        report.exit(std::apply([](const auto&... r) { return pointersTo(r...); }, results));
        return Void();
    }

    // A oneway method: sent without waiting for the call to be served.
    template <typename... Args>
    Return<void> oneway(const Args&... args) {
        CallReport report(mInstrumentor, mMethod, CallSide::kClient, pointersTo(args...));
        Parcel data, reply;
        Status status = transact(&data, &reply, IBinder::FLAG_ONEWAY, args...);
        if (!status.isOk()) return status;
        report.exit({});
        return Void();
    }

  private:
    // |data| lives as long as the call: what it holds of the arguments (objects, descriptors) is
    // let go after the results were read.
    template <typename... Args>
    Status transact(Parcel* data, Parcel* reply, uint32_t flags, const Args&... args) {
        status_t err = data->writeInterfaceToken(mMethod.interface.descriptor);
        if (err == OK) err = writeValues(data, args...);
        if (err != OK) return Status::fromStatusT(err);
        return callRemote(mRemote, mMethod.code, *data, reply, flags);
    }
    template <typename... Results>
    static Status read(const Parcel& reply, Results*... results) {
        return Status::fromStatusT(readValues(reply, results...));
    }

    IBinder* const mRemote;
    const HidlInstrumentor& mInstrumentor;
    const Method& mMethod;
};

// ---- stub --------------------------------------------------------------------------------------

// What a stub's onTransact is given for one request, and how it answers one for a method of its
// own. onTransact names each of its methods with serve() or serveOneway(): the one whose code the
// request carries checks the interface token (BAD_TYPE for another one), reads the arguments
// (returning a read error as it is) and calls the implementation, traced and reported on the
// server side. A two-way method answers UNEXPECTED_NULL, a null where the interface allows none,
// with EX_NULL_POINTER. A request that none of them took goes on to the base interface. Lives in
// onTransact's frame, whose arguments it refers to.
class ServerRequest {
  public:
    ServerRequest(hidl::base::V1_0::BnHwBase* stub, uint32_t code, const Parcel& data,
                  Parcel* reply, uint32_t flags, const TransactCallback& cb)
        : mStub(stub), mCode(code), mData(data), mReply(reply), mFlags(flags), mCb(cb) {}

    // A two-way method |fn| of interface I: with a single result, the reply is the status OK and
    // the result. When the last parameter is the callback that takes the results, the reply goes
    // out from inside it, and the implementation must call it exactly once.
    template <typename Fn>
    void serve(const Method& method, Fn fn) {
        if (method.code == mCode && !mStatus) mStatus = twoWay(method, fn);
    }
    // A oneway method: nothing is sent back. A caller that asked for a reply anyway gets the bare
    // status.
    template <typename Fn>
    void serveOneway(const Method& method, Fn fn) {
        if (method.code == mCode && !mStatus) mStatus = oneway(method, fn);
    }

    bool served() const { return mStatus.has_value(); }
    // What onTransact returns for a request that was served.
    status_t status() const { return *mStatus; }

  private:
    template <typename I, typename R, typename... Params>
    status_t twoWay(const Method& method, Return<R> (I::*fn)(Params...)) {
        std::tuple<std::decay_t<Params>...> args;
        status_t err = readArgs(method, args);
        if (err != OK) return answer(err);
        CallReport report(*mStub, method, CallSide::kServer, pointersOf(args));
        Return<R> ret = std::apply([&](auto&... a) { return (impl<I>()->*fn)(a...); }, args);
        ret.assertOk();
        R result = ret;
        return answer(reply(report, result));
    }

    template <typename I, typename... Params>
    status_t twoWay(const Method& method, Return<void> (I::*fn)(Params...)) {
        return serveThroughCallback(method, fn, std::make_index_sequence<sizeof...(Params) - 1>());
    }

    template <typename I, typename... Params>
    status_t oneway(const Method& method, Return<void> (I::*fn)(Params...)) {
        std::tuple<std::decay_t<Params>...> args;
        status_t err = readArgs(method, args);
        if (err != OK) return err;
        CallReport report(*mStub, method, CallSide::kServer, pointersOf(args));
        std::apply([&](auto&... a) { return (impl<I>()->*fn)(a...); }, args).assertOk();
        report.exit({});
        if ((mFlags & IBinder::FLAG_ONEWAY) == 0) {
            writeToParcel(Status::ok(), mReply);
            mCb(*mReply);
        }
        return OK;
    }

    template <typename I, typename... Params, size_t... Is>
    status_t serveThroughCallback(const Method& method, Return<void> (I::*fn)(Params...),
                                  std::index_sequence<Is...>) {
        using Types = std::tuple<Params...>;
        std::tuple<std::decay_t<std::tuple_element_t<Is, Types>>...> args;
        status_t err = readArgs(method, args);
        if (err != OK) return answer(err);
        CallReport report(*mStub, method, CallSide::kServer, pointersOf(args));
        bool called = false;
        std::tuple_element_t<sizeof...(Is), Types> cb = [&](const auto&... results) {
            if (called) fatal(method, "_hidl_cb called a second time, but must be called once.");
            called = true;
            err = reply(report, results...);
        };
        (impl<I>()->*fn)(std::get<Is>(args)..., cb).assertOk();
        if (!called) fatal(method, "_hidl_cb not called, but must be called once.");
        return answer(err);
    }

    template <typename... Args>
    status_t readArgs(const Method& method, std::tuple<Args...>& args) const {
        if (!mData.enforceInterface(method.interface.descriptor)) return BAD_TYPE;
        return std::apply([&](auto&... a) { return readValues(mData, &a...); }, args);
    }
    template <typename... Args>
    static std::vector<void*> pointersOf(const std::tuple<Args...>& args) {
        return std::apply([](const auto&... a) { return pointersTo(a...); }, args);
    }
    template <typename I>
    I* impl() const {
        return static_cast<I*>(mStub->getImpl().get());
    }

    // The stub's answer to a call: the status OK and the results, reported as the exit, and
    // sent at once. Returns the error of writing the results.
    template <typename... Results>
    status_t reply(const CallReport& report, const Results&... results) {
        writeToParcel(Status::ok(), mReply);
        status_t err = writeValues(mReply, results...);
        report.exit(pointersTo(results...));
        mCb(*mReply);
        return err;
    }

    // What onTransact returns for a two-way method: |err| as it is, but UNEXPECTED_NULL.
    status_t answer(status_t err) {
        if (err != UNEXPECTED_NULL) return err;
        return writeToParcel(Status::fromExceptionCode(Status::EX_NULL_POINTER), mReply);
    }

    // Ends the process for an implementation that broke the callback rule, under the log tag of
    // the interface's library ("<package>@<version>::<interface without its I>").
    [[noreturn]] static void fatal(const Method& method, const char* what) {
        const InterfaceName& i = method.interface;
        std::string tag = std::string(i.package) + "@" + i.version + "::" + (i.name + 1);
        __android_log_assert(nullptr, tag.c_str(), "%s: %s", method.name, what);
    }

    hidl::base::V1_0::BnHwBase* const mStub;
    const uint32_t mCode;
    const Parcel& mData;
    Parcel* const mReply;
    const uint32_t mFlags;
    const TransactCallback& mCb;
    std::optional<status_t> mStatus;
};

// ---- pass-through wrapper ----------------------------------------------------------------------

// A pass-through wrapper's call of one method: runs the implementation on the caller's thread,
// traced and reported on the pass-through side under |reportedAs|.
class PassthroughCall {
  public:
    PassthroughCall(const HidlInstrumentor& instrumentor, const InterfaceName& reportedAs,
                    const Method& method)
        : mInstrumentor(instrumentor), mReportedAs(reportedAs), mMethod(method) {}
    PassthroughCall(const HidlInstrumentor& instrumentor, const Method& method)
        : PassthroughCall(instrumentor, method.interface, method) {}

    // Runs |call| for a method with a single result; reports |args| at entry and, when the call
    // went through, the result at exit.
    template <typename Call, typename... Args>
    auto returning(Call call, const Args&... args) {
        CallReport report(mInstrumentor, mReportedAs, mMethod.name, CallSide::kPassthrough,
                          pointersTo(args...));
        auto ret = call();
        if (ret.isOkUnchecked()) {
            auto result = ret.withDefault({});
            report.exit(pointersTo(result));
        }
        return ret;
    }

    // Runs |call| for a method whose results go to a callback: |call| gets the callback to pass
    // to the implementation. Reports |args| at entry; |cb| gets the results once they were
    // reported at exit.
    template <typename... Results, typename Call, typename... Args>
    Return<void> returningTo(const std::function<void(Results...)>& cb, Call call,
                             const Args&... args) {
        CallReport report(mInstrumentor, mReportedAs, mMethod.name, CallSide::kPassthrough,
                          pointersTo(args...));
        return call([&](const auto&... results) {
            report.exit(pointersTo(results...));
            cb(results...);
        });
    }

    // Runs |call| and reports neither arguments nor results: the entry, and the exit whatever the
    // call gave.
    template <typename Call>
    auto run(Call call) {
        CallReport report(mInstrumentor, mReportedAs, mMethod.name, CallSide::kPassthrough, {});
        auto ret = call();
        report.exitWithArgs();
        return ret;
    }

  private:
    const HidlInstrumentor& mInstrumentor;
    const InterfaceName& mReportedAs;
    const Method& mMethod;
};

// ---- the interface object ----------------------------------------------------------------------

// The text of a (non-null) object of interface I: "[class or subclass of <descriptor>]@remote",
// or "@local" for an object of this process.
template <typename I>
std::string interfaceToString(const sp<I>& o) {
    std::string os = "[class or subclass of ";
    os += I::descriptor;
    os += "]";
    os += o->isRemote() ? "@remote" : "@local";
    return os;
}

// Enters the stub (BnHw) and pass-through (Bs) constructors of interface I into the runtime's
// tables, so toBinder wraps an implementation in the right stub and a same-process lookup in the
// right wrapper. An interface library calls it when it is loaded, and unregisterConstructors<I>
// when it is unloaded.
template <typename I, typename BnHw, typename Bs>
void registerConstructors() {
    gBnConstructorMap().set(I::descriptor, [](void* iIntf) -> sp<IBinder> {
        return new BnHw(static_cast<I*>(static_cast<hidl::base::V1_0::IBase*>(iIntf)));
    });
    gBsConstructorMap().set(I::descriptor, [](void* iIntf) -> sp<hidl::base::V1_0::IBase> {
        return new Bs(static_cast<I*>(static_cast<hidl::base::V1_0::IBase*>(iIntf)));
    });
}

template <typename I>
void unregisterConstructors() {
    gBnConstructorMap().erase(I::descriptor);
    gBsConstructorMap().erase(I::descriptor);
}

}  // namespace details
}  // namespace hardware
}  // namespace android
