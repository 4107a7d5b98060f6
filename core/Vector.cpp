/*
 * Provides elementwise sums and differences of vector arrays, and the inertia and air drag of a
 * body, each axis computed on its own.
 */
#include "core/Vector.h"

void Vector3AddArray(Vector3* out, const Vector3* a, const Vector3* b, int count) {
    for (int i = 0; i < count; ++i) {
        out[i].x = a[i].x + b[i].x;
        out[i].y = a[i].y + b[i].y;
        out[i].z = a[i].z + b[i].z;
    }
}

void Vector3SubArray(Vector3* out, const Vector3* a, const Vector3* b, int count) {
    for (int i = 0; i < count; ++i) {
        out[i].x = a[i].x - b[i].x;
        out[i].y = a[i].y - b[i].y;
        out[i].z = a[i].z - b[i].z;
    }
}

// The sides are full lengths. Mass 12 with sides 1, 2 and 3 gives 13, 10 and 5.
void BoxInertia(Vector3& out, float mass, float x, float y, float z) {
    const float xx = x * x, yy = y * y, zz = z * z;
    out.x = mass * (yy + zz) / 12.0f;
    out.y = mass * (xx + zz) / 12.0f;
    out.z = mass * (xx + yy) / 12.0f;
}

void ComputeAirDrag(Vector3& out, const Vector3& velocity, const Vector3& coefficients, const Vector3& areas,
                    float density) {
    const float speed = Vector3Length(velocity);
    // Speed times each velocity component makes drag grow with the square of speed; the minus sign
    // turns it against the motion for positive factors.
    const float k = -0.5f * density * speed;
    out.x = k * coefficients.x * areas.x * velocity.x;
    out.y = k * coefficients.y * areas.y * velocity.y;
    out.z = k * coefficients.z * areas.z * velocity.z;
}
