/*
 * Checks which signal plug-ins the engine registers by itself and which have to be added by the
 * caller. The first test calls RegisterBuiltIns and follows the registry indices of the built-in
 * ones, then confirms that others are absent. The second compares descriptors with a table of
 * expected values, registers them by hand and looks them up again. DspRig supplies the running
 * System with its registry; its set-up code does not call RegisterBuiltIns, so the tests do so
 * before any lookup.
 */
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/PacketPlayer.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Pan3D.h"
#include "audio/engine/plugins/Pause.h"
#include "audio/engine/plugins/RawPuller2.h"
#include "audio/engine/plugins/SampleCapture.h"
#include "audio/engine/plugins/SinePlayer.h"
#include "audio/engine/plugins/TimeStretch.h"
#include "audio/engine/plugins/VuMeter.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

using namespace dsp_test;

namespace {

using SignalPlugIns = DspRig;

TEST_F(SignalPlugIns, StartUpRegistersFiveOfThemInTheirPlaces) {
    system->RegisterBuiltIns();
    PlugInRegistry* r = system->GetPlugInRegistry();
    // Between the Dac and Send, in this order.
    const uint32_t order[] = {MakeFourCC('D', 'a', 'c', '0'), MakeFourCC('G', 'a', 'i', '0'),
                              MakeFourCC('H', 'I', '2', '0'), MakeFourCC('L', 'I', '2', '0'),
                              MakeFourCC('P', 'n', '2', '1'), MakeFourCC('R', 's', 'p', '0'),
                              MakeFourCC('S', 'e', 'n', '0')};
    // Starting at -1 lets index 0 pass. The indices must rise strictly from one id to the next but
    // may leave gaps, so plug-ins registered in between do not break the test.
    int last = -1;
    for (uint32_t id : order) {
        const PlugInDescriptor* d = r->FindById(id);
        ASSERT_NE(d, nullptr) << std::hex << id;
        EXPECT_GT(int(d->mRegistryIndex), last) << d->mName;
        last = d->mRegistryIndex;
    }
    // The game and the module loader register the others from their getters.
    for (const PlugInDescriptor* d :
         {GainFader::GetDescriptor(), Pause::GetDescriptor(), PeakingIir2::GetDescriptor(),
          BandPassIir2::GetDescriptor(), LowShelfIir2::GetDescriptor(), HighShelfIir2::GetDescriptor(),
          LowPassFir64::GetDescriptor(), HighPassFir64::GetDescriptor(), BandPassFir64::GetDescriptor(),
          LowPassButterworth::GetDescriptor(), HighPassButterworth::GetDescriptor(), Delay::GetDescriptor(),
          Pan2D::GetDescriptor(), TimeStretch::GetDescriptor()})
        EXPECT_EQ(r->FindById(d->mId), nullptr) << d->mName;
}

// The players, the meter, the spatialiser and the recorders are offered
// through their getters only: nothing registers them at start-up, and a
// caller that does finds them by their ids.
TEST_F(SignalPlugIns, ThePeripheryPlugInsAreFoundOnceRegisteredByHand) {
    // The last four numbers are the stage kind and the counts of creation parameters, attributes
    // and events. A plug-in that gains an attribute or event needs its row changed here too.
    const struct {
        PlugInDescriptor* descriptor;
        const PlugInHelp* help;
        uint32_t id;
        uint8_t stage, creation, attributes, events;
    } cases[] = {
        {VuMeter::GetDescriptor(), VuMeter::GetHelp(), MakeFourCC('V', 'u', 'M', '0'), PLUGINTYPE_STANDARD, 0,
         18, 1},
        {Pan3D::GetDescriptor(), Pan3D::GetHelp(), MakeFourCC('P', 'n', '3', '0'), PLUGINTYPE_STANDARD, 1, 1,
         2},
        {PacketPlayer::GetDescriptor(), PacketPlayer::GetHelp(), MakeFourCC('P', 'P', 'l', '0'),
         PLUGINTYPE_INPUT_SOURCE, 0, 1, 4},
        {RawPuller2::GetDescriptor(), RawPuller2::GetHelp(), MakeFourCC('R', 'a', 'P', '2'),
         PLUGINTYPE_INPUT_SOURCE, 0, 0, 2},
        {SinePlayer::GetDescriptor(), SinePlayer::GetHelp(), MakeFourCC('S', 'i', 'n', '0'),
         PLUGINTYPE_INPUT_SOURCE, 0, 1, 2},
        {SampleCapture::GetDescriptor(), SampleCapture::GetHelp(), MakeFourCC('S', 'c', 'p', '0'),
         PLUGINTYPE_STANDARD, 0, 1, 2},
        {AiffWriter::GetDescriptor(), AiffWriter::GetHelp(), MakeFourCC('A', 'i', 'W', '0'),
         PLUGINTYPE_STANDARD, 0, 0, 2},
    };
    system->RegisterBuiltIns();
    PlugInRegistry* r = system->GetPlugInRegistry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor->mName);
        EXPECT_EQ(c.descriptor->mId, c.id);
        // The lookup before Register matters: without it, a plug-in that start-up had already
        // added would pass the second lookup as well.
        EXPECT_EQ(r->FindById(c.id), nullptr);
        EXPECT_EQ(c.descriptor->GetStageKind(), c.stage);
        EXPECT_EQ(c.descriptor->GetCreationParameterCount(), c.creation);
        EXPECT_EQ(c.descriptor->GetAttributeCount(), c.attributes);
        EXPECT_EQ(c.descriptor->GetEventCount(), c.events);
        // The help data keeps its own event count, which has to agree with the descriptor's.
        EXPECT_EQ(c.help->mEventCount, c.events);
        // Register is called with the system lock held, as are the parameter and voice calls in
        // the rig, while the lookups here do without it.
        system->Lock();
        // Register hands back the descriptor it was given, and the lookup then returns the same
        // object, not a copy.
        EXPECT_EQ(r->Register(c.descriptor), c.descriptor);
        system->Unlock();
        EXPECT_EQ(r->FindById(c.id), c.descriptor);
    }
}

} // namespace
