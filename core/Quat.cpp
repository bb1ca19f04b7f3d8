#include "core/Quat.h"

void Quat::Normalise(const Quat& q) {
    const float length = SqrtF(Vec4::Dot(q, q));
    if (length == 0.0f) {
        MakeIdentity();
        return;
    }
    Set(q.x / length, q.y / length, q.z / length, q.w / length);
}

bool Quat::NormaliseTo(const Quat& q) {
    const float lengthSquared = Vec4::Dot(q, q);
    if (lengthSquared < 0.00001f) {
        MakeIdentity();
        return false;
    }
    const float length = SqrtF(lengthSquared);
    Set(q.x / length, q.y / length, q.z / length, q.w / length);
    return true;
}

void Quat::Multiply(const Quat& p, const Quat& q) {
    const float px = p.x, py = p.y, pz = p.z, pw = p.w;
    const float qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    const float g = (qx + qy) * (px + pz);
    const float m = (qw - qz) * (pw + py);
    const float o = (pw - py) * (qw + qz);
    const float r = g + m + o;
    const float t = (r + (qx - qy) * (pz - px)) / 2.0f;
    Set((qw + qx) * (pw + px) + t - r,
        t + (pw - px) * (qy + qz) - o,
        t + (pz + py) * (qw - qx) - m,
        t + (pz - py) * (qy - qz) - g);
}

Vec4 Quat::Rotate(const Vec4& v, const Quat& q) {
    Quat rotated;
    rotated.Multiply(Quat(v.x, v.y, v.z, 0.0f), q.Conjugate());
    rotated.Multiply(q, rotated);
    return Vec4(rotated.x, rotated.y, rotated.z, q.w);
}

Quat Quat::Slerp(const Quat& a, const Quat& b, float t) {
    if (t < 0.00001f) {
        return a;
    }
    if (t > 0.99999f) {
        return b;
    }
    Quat to = b;
    float d = Vec4::Dot(a, b);
    if (d < 0.0f) {
        to = Quat(b.Negate());
        d = -d;
    }
    if (1.0f - d > 0.05f) {
        const float theta = AcosApprox(d);
        const float sa = SinApprox((1.0f - t) * theta);
        const float sb = SinApprox(t * theta);
        const float st = SinApprox(theta);
        return Quat((a.x * sa + to.x * sb) / st, (a.y * sa + to.y * sb) / st,
                    (a.z * sa + to.z * sb) / st, (a.w * sa + to.w * sb) / st);
    }
    Quat blend(a.Lerp(t, to));
    blend.NormaliseTo(blend);
    return blend;
}
