#pragma once
// Registers the pedestrian population's faces under its service id (done at start-up; a kit
// that replaced them calls it again).
void RegisterPedPopulationFaces();
