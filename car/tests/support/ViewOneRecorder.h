#pragma once
// A car-model submitter that records the models drawn into view 1 with
// their matrices, and finds the test car's body among them. Header only.
#include "car/drawing/CarDrawServices.h"
#include "car/writers/TestCarPacks.h"
#include "core/Hash.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include <string>
#include <vector>

namespace CarTest {

struct ViewOneRecorder : CarModelSubmitter {
    struct Record {
        uint32_t model;
        Matrix4 matrix;
    };
    std::vector<Record> log;
    void Submit(const render::eView& view, const render::eModel& model, const Matrix4& matrix,
                const render::ModelColourBlock*, uint32_t) override {
        if (view.id == 1) log.push_back({model.nameHash, matrix});
    }
    // The record of the test car's body in any level of detail, or null.
    const Record* Body() const {
        const TestCarPacks::PartModels body = TestCarPacks::BodyModels();
        for (const Record& r : log)
            for (const std::string& name : body.lods)
                if (r.model == StringHash(name.c_str())) return &r;
        return nullptr;
    }
};

} // namespace CarTest
