/*
 * Gives three RootObject subclasses Update bodies that do nothing.
 */
#include "game/Store.h"

void Banks::Update() {}

void Lights::Update() {}

void Doors::Update() {}
