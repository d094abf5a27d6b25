// Test controls of the platform seam.
#pragma once

namespace rawfax::platform {

// Makes PlatformFindResource fail for `id` (0: hide nothing).
void PlatformControlHideResource(int id);

// Loaded resources not yet freed, per id 1 to 6 (index 0 unused).
int PlatformControlLoadedResources(int id);

// Loads of resource `id` since the process started, freed or not: tells a
// table that was loaded and freed again from one never loaded.
int PlatformControlResourceLoads(int id);

}  // namespace rawfax::platform
