// The COM boundary: the body's own result passes through, an exception
// becomes the HRESULT a COM caller understands and never leaves the call.
#include "Com.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

TEST(ComBoundaryTest, TheBodysResultPassesAndAnExceptionBecomesAnHresult)
{
    const struct {
        const char* body;
        std::function<HRESULT()> run;
        HRESULT expected;
    } cases[] = {
        {"success", [] { return S_OK; }, S_OK},
        {"its own failure", [] { return E_INVALIDARG; }, E_INVALIDARG},
        {"S_FALSE", [] { return S_FALSE; }, S_FALSE},
        {"allocation failure", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"error", []() -> HRESULT { throw std::runtime_error("no"); }, E_FAIL},
        {"anything else", []() -> HRESULT { throw 42; }, E_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComBoundary(c.run), c.expected) << c.body;
}

} // namespace
