#pragma once
// The renderer's start and end on the game thread: the go for the device,
// the renderer start that makes the resources of the later stages and hands
// them to the render thread, the services shut down after the render thread
// has exited; and the renderer's installation into the game main.

class WorldRenderServices;
class WorldCarRenderServices;

// The frame memory the frame build takes its per-frame matrices, lighting
// and instance records from: two buffers of the default frame size from the
// track streaming pool, made once (the renderer's start-up step, before its
// resources). False when the pool cannot give them.
bool StartFrameMemory();
// Texture-handle pool and shadow sections, then the go for the device;
// returns once the render thread has made it.
void StartRenderDevice();
// Once, from the boot data load: the later stages' resources in their order,
// the ready record queued, and the queued work handed over without waiting.
void StartRenderer();
// After the render thread has exited.
void ShutdownRenderServices();

namespace render {
// The renderer as the world sees it (the wait for the render thread, the
// frame number), for the program entry to install.
WorldRenderServices& ServicesForWorld();
// The sky dome's share of the car and world render side.
WorldCarRenderServices& SkyServicesForWorld();
} // namespace render

// Installs the renderer into the game main: the render thread's body, the
// start-up steps (the renderer's resources ending with the device, the
// renderer start), the frame steps (hand-off,
// texture release) and the shutdown of its services; the game flow's timing
// record starts here.
void InstallRenderer();
