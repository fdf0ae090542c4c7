// A renderer set up on the fake device and a watched 1920 x 1080 window.
#pragma once
#include <gtest/gtest.h>

#include "app/clock.h"
#include "render/renderer.h"
#include "render_fake_device.h"
#include "stream_builder.h"

struct RenderTest : ::testing::Test {
    FakeDevice dev;
    WatchedWindow window;

    void SetUp() override {
        resetRenderer();
        resetClock(nullptr);
        frameClock().virtualTime = true;
        window.width = 1920;
        window.height = 1080;
        platform::mainWindow = &window;
        ASSERT_EQ(setupDevice(&window, &dev), 0);
        dev.log.clear();
    }
    void TearDown() override {
        resetRenderer();
        platform::mainWindow = nullptr;
        engine().shaderFailureHook = nullptr;
        engine().scopeBlockSource = playbackScopeBlock;
    }

    // Runs the handler of the record at `offset` of the loaded stream.
    static void run(size_t offset) {
        timeline().currentRecord = streamBase() + offset;
        timeline().currentOp = streamBase()[offset];
        dispatchHandler();
    }
    // Builds a one-record stream and runs it.
    template <typename F>
    static void runOne(uint8_t opcode, F fill) {
        StreamBuilder b;
        b.add(opcode);
        fill(b);
        b.add(op::TimelineEnd);
        b.load();
        run(0);
    }
    static void runOne(uint8_t opcode) {
        runOne(opcode, [](StreamBuilder&) {});
    }
};
