#pragma once

#include <functional>
#include <memory>

#include "nimbo/Message.h"

namespace nimbo {

class Comm;

// Receives the messages of one handler id on a channel (see Comm::registerHandler).
class FunctionHandler {
  public:
    using Function = std::function<void(const Message&)>;

    explicit FunctionHandler(Function function) : mFunction(std::move(function)) {}
    virtual ~FunctionHandler() = default;

    // Called on the channel's receiving thread with a message it hands over. Calls the function
    // with it; throws std::bad_function_call when the function is empty.
    virtual void OnReceive(std::unique_ptr<Message> message, Comm& comm);

    FunctionHandler(const FunctionHandler&) = delete;
    FunctionHandler& operator=(const FunctionHandler&) = delete;

  private:
    Function mFunction;
};

}  // namespace nimbo
