#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Pause.h"
#include "audio/engine/plugins/TimeStretch.h"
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

} // namespace
