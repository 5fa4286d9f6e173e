#pragma once

#include <optional>

#include "Engine/Mathematics/Vector.h"

namespace Vantor3D
{
	// 16 floats in row-major order, element (r, c) at index 4r + c; vectors are row vectors
	// multiplied on the left, so the fourth row holds the translation.
	class CMatrix4x4
	{
	public:
		static constexpr int kElementCount = 16;

		// The identity.
		constexpr CMatrix4x4() = default;

		bool operator==(const CMatrix4x4&) const = default;

		// The element at index 4r + c (0 to 15; the caller checks the index).
		float GetElement(int index) const { return m[index / 4][index % 4]; }
		void SetElement(int index, float value) { m[index / 4][index % 4] = value; }

		void SetIdentity() { *this = CMatrix4x4(); }
		// The identity with the fourth row (v, 1).
		void SetTranslate(const CVector3D& v);
		// Diagonal (v.x, v.y, v.z, 1), everything else 0.
		void SetScale(const CVector3D& v);
		void SetRotateX(float angle);
		void SetRotateY(float angle);
		void SetRotateZ(float angle);
		// RotateX(v.x) × RotateY(v.y) × RotateZ(v.z).
		void SetRotate(const CVector3D& v);
		// this = a × b; either may be this matrix.
		void SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b);
		// this = the inverse of source; returns 1 / determinant. A determinant of 0 leaves the
		// adjugate of source here (not divided) and returns nothing.
		std::optional<float> SetInverse(const CMatrix4x4& source);
		// (v, 1) × this without the perspective divide.
		CVector3D TransformCoordinate(const CVector3D& v) const;
		// The first three elements of row r (0 to 3; the caller checks the row).
		CVector3D GetRow3(int row) const { return {m[row][0], m[row][1], m[row][2]}; }

		float m[4][4] = {
			{1.0f, 0.0f, 0.0f, 0.0f},
			{0.0f, 1.0f, 0.0f, 0.0f},
			{0.0f, 0.0f, 1.0f, 0.0f},
			{0.0f, 0.0f, 0.0f, 1.0f},
		};
	};
}
