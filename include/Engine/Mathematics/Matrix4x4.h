#pragma once

#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	// 16 floats in row-major order, element (r, c) at index 4r + c; vectors are row vectors
	// multiplied on the left, so the fourth row holds the translation.
	class CMatrix4x4
	{
	public:
		// The identity.
		constexpr CMatrix4x4() = default;

		bool operator==(const CMatrix4x4&) const = default;

		float m[4][4] = {
			{1.0f, 0.0f, 0.0f, 0.0f},
			{0.0f, 1.0f, 0.0f, 0.0f},
			{0.0f, 0.0f, 1.0f, 0.0f},
			{0.0f, 0.0f, 0.0f, 1.0f},
		};
	};
}
