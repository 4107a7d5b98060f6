#pragma once
// A car-model submitter for the part drawing tests: every submitted model
// with its matrix and flags, in order. Header only.
#include "car/drawing/CarDrawServices.h"
#include "core/Matrix.h"
#include "render/resources/Models.h"

#include <cstdint>
#include <vector>

namespace CarDrawTest {

struct Submission {
    uint32_t model;
    Matrix4 matrix;
    uint32_t flags;
};

struct Recorder : CarModelSubmitter {
    std::vector<Submission> log;
    void Submit(const render::eView&, const render::eModel& model, const Matrix4& matrix,
                const render::ModelColourBlock*, uint32_t flags) override {
        log.push_back({model.nameHash, matrix, flags});
    }
    const Submission* Find(uint32_t model) const {
        for (const Submission& s : log)
            if (s.model == model) return &s;
        return nullptr;
    }
    int Count(uint32_t model) const {
        int n = 0;
        for (const Submission& s : log)
            n += s.model == model;
        return n;
    }
    // Every submission of the model, in order.
    std::vector<Submission> Of(uint32_t model) const {
        std::vector<Submission> out;
        for (const Submission& s : log)
            if (s.model == model) out.push_back(s);
        return out;
    }
};

} // namespace CarDrawTest
