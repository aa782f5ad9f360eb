#include "Output.h"

#include <iostream>
#include <mutex>

namespace nimboctl {

namespace {

std::mutex gOutLock;

}  // namespace

void Say(const std::string& line) {
    std::lock_guard<std::mutex> lock(gOutLock);
    std::cout << line << std::endl;
}

void Print(const std::string& text) {
    std::lock_guard<std::mutex> lock(gOutLock);
    std::cout << text << std::flush;
}

void SayError(const std::string& line) {
    std::lock_guard<std::mutex> lock(gOutLock);
    std::cout << std::flush;
    std::cerr << line << std::endl;
}

}  // namespace nimboctl
