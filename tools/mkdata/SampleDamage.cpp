#include "tools/mkdata/SampleDamage.h"

#include "physics/damage/writers/DamageImageWriter.h"

namespace SampleData {

void AddDamageImages(std::vector<File>& files) {
    const std::vector<uint8_t> image = DamageRig::SmallCarDamageImage();
    for (const char* carType : {"TESTCAR", "TESTCAR2", "SAMPLE_CAR"})
        files.push_back({std::string("CARS\\Damage\\") + carType + ".damage", image});
}

} // namespace SampleData
