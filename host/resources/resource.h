// Resource identifiers of velmo.exe, shared by the resource script and the
// code that loads the resources.

#ifndef HOST_RESOURCES_RESOURCE_H_
#define HOST_RESOURCES_RESOURCE_H_

// The application icon: one group of 16, 32, 48, 64, 128 and 256-pixel
// images at 32 bits per pixel.
#define IDI_APP_ICON 101

#endif  // HOST_RESOURCES_RESOURCE_H_
