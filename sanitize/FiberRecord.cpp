// Boost.Context's ucontext switch, which the sanitizer build uses, keeps the running context's record per
// OS thread behind fiber_activation_record::current(). Debian's libboost_context is built for the assembly
// switch and does not define it, so the sanitizer build does.
#include <boost/context/fiber.hpp>

#include <memory>

namespace boost::context::detail {

fiber_activation_record*& fiber_activation_record::current() noexcept {
    // The OS thread's own context, made the first time it switches and freed when it ends.
    thread_local const auto threadContext = std::make_unique<fiber_activation_record>();
    thread_local fiber_activation_record* running = threadContext.get();
    return running;
}

}  // namespace boost::context::detail
