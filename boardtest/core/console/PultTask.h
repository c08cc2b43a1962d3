#pragma once
// The coroutine type of the console's jobs: a job is lazily started, can be awaited by
// another job (which resumes when it ends) and yields whether it passed. The scheduler
// (TPultScheduler) owns the outermost job and resumes it after each wait.
#include <coroutine>

namespace zelan::boardtest {

class TPultTask {
public:
    struct promise_type {
        bool result = false;
        std::coroutine_handle<> continuation;
        TPultTask get_return_object() {
            return TPultTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_value(bool value) { result = value; }
        void unhandled_exception() { result = false; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    TPultTask() = default;
    explicit TPultTask(Handle h) : h_(h) {}
    TPultTask(TPultTask&& other) noexcept : h_(other.h_) { other.h_ = {}; }
    TPultTask& operator=(TPultTask&& other) noexcept;
    TPultTask(const TPultTask&) = delete;
    TPultTask& operator=(const TPultTask&) = delete;
    ~TPultTask();

    bool Done() const { return !h_ || h_.done(); }
    bool Result() const { return h_ && h_.done() && h_.promise().result; }
    Handle Get() const { return h_; }

    // co_await task: runs it and resumes the caller with its result.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        h_.promise().continuation = caller;
        return h_;
    }
    bool await_resume() const noexcept { return Result(); }

private:
    Handle h_;
};

} // namespace zelan::boardtest
