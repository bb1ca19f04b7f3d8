/*
 * Gives the collider an unrotated matrix with its scripted position as translation.
 */
#include "session/kit/ColliderKit.h"

void KitCollider::GetMatrix(Mat44* out) {
    *out = Mat44::Identity();
    out->SetRow(3, position);
}
