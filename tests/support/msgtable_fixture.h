// Gives a test the unpacked message table at messageBase and the shared text buffers.
#pragma once
#include <gtest/gtest.h>
#include "testbox.h"
#include "sfx.h"

extern const uint8_t ExpectedMessageTable[];

class MessageTableFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
