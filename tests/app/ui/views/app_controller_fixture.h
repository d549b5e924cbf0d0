#pragma once

#include "app/state/state_fixture.h"
#include "state/global_state.h"

namespace vesk::test {

// Counts what the pages ask of the shell's controller.
struct CountingAppController : AppControllerInterface {
    void setupClashConfigDebounce() override { ++rebuilds; }
    void applyProfileInBackground(bool) override { ++applies; }
    int rebuilds = 0;
    int applies = 0;
};

// A fresh state with the counting controller published as the shell's for the length of the test.
class AppControllerFixture : public StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        globalState().setAppController(&controller);
    }
    void TearDown() override
    {
        globalState().setAppController(nullptr);
        StateFixture::TearDown();
    }

    CountingAppController controller;
};

} // namespace vesk::test
