/*
 * Builds and combines 4x4 float matrices stored as m[row][column], with translation in the last
 * row. Points are row vectors multiplied on the left: TransformCoordinate computes v·M with w = 1.
 * Each builder resets the matrix first, and SetRotate combines the single-axis rotations through
 * SetMultiply. SetMultiply and SetInverse read all their input before writing, so a caller may
 * pass the matrix itself as an operand.
 */
#include "Engine/Mathematics/Matrix4x4.h"

#include <cmath>

namespace Vantor3D
{
	// The translation goes into row 3, which TransformCoordinate adds to every point.
	void CMatrix4x4::SetTranslate(const CVector3D& v)
	{
		SetIdentity();
		m[3][0] = v.x;
		m[3][1] = v.y;
		m[3][2] = v.z;
	}

	// Starts from a default-constructed matrix instead of SetIdentity, then writes the three
	// scales on the diagonal.
	void CMatrix4x4::SetScale(const CVector3D& v)
	{
		*this = CMatrix4x4();
		m[0][0] = v.x;
		m[1][1] = v.y;
		m[2][2] = v.z;
	}

	// Angles are in radians. Example: an angle of π/2 gives c = 0 and s = 1, and
	// TransformCoordinate then maps (0, 1, 0) to (0, 0, 1).
	void CMatrix4x4::SetRotateX(float angle)
	{
		SetIdentity();
		float c = std::cos(angle);
		float s = std::sin(angle);
		m[1][1] = c;
		m[1][2] = s;
		m[2][1] = -s;
		m[2][2] = c;
	}

	void CMatrix4x4::SetRotateY(float angle)
	{
		SetIdentity();
		float c = std::cos(angle);
		float s = std::sin(angle);
		m[0][0] = c;
		m[0][2] = -s;
		m[2][0] = s;
		m[2][2] = c;
	}

	void CMatrix4x4::SetRotateZ(float angle)
	{
		SetIdentity();
		float c = std::cos(angle);
		float s = std::sin(angle);
		m[0][0] = c;
		m[0][1] = s;
		m[1][0] = -s;
		m[1][1] = c;
	}

	// Builds Rx·Ry·Rz. With row vectors, a point is turned about X first, then about Y, then about
	// Z.
	void CMatrix4x4::SetRotate(const CVector3D& v)
	{
		CMatrix4x4 y;
		CMatrix4x4 z;
		SetRotateX(v.x);
		y.SetRotateY(v.y);
		z.SetRotateZ(v.z);
		SetMultiply(*this, y);
		SetMultiply(*this, z);
	}

	void CMatrix4x4::SetMultiply(const CMatrix4x4& a, const CMatrix4x4& b)
	{
		// Computed into a copy so this may be either operand.
		CMatrix4x4 product;
		for (int r = 0; r < 4; ++r)
		{
			for (int c = 0; c < 4; ++c)
			{
				float sum = 0.0f;
				for (int k = 0; k < 4; ++k)
					sum += a.m[r][k] * b.m[k][c];
				product.m[r][c] = sum;
			}
		}
		*this = product;
	}

	// a is the adjugate of the flat row-major elements s, and the determinant is an expansion
	// along the first row. On a zero determinant the adjugate itself is left in this matrix and
	// nothing is returned. Otherwise the matrix becomes the adjugate times 1/determinant, and that
	// factor is returned. The source may be this matrix, because every element is read before out
	// is written.
	std::optional<float> CMatrix4x4::SetInverse(const CMatrix4x4& source)
	{
		const float* s = &source.m[0][0];
		float a[kElementCount];
		// The adjugate, by cofactor expansion.
		a[0] = s[5] * s[10] * s[15] - s[5] * s[11] * s[14] - s[9] * s[6] * s[15] + s[9] * s[7] * s[14] +
			s[13] * s[6] * s[11] - s[13] * s[7] * s[10];
		a[4] = -s[4] * s[10] * s[15] + s[4] * s[11] * s[14] + s[8] * s[6] * s[15] - s[8] * s[7] * s[14] -
			s[12] * s[6] * s[11] + s[12] * s[7] * s[10];
		a[8] = s[4] * s[9] * s[15] - s[4] * s[11] * s[13] - s[8] * s[5] * s[15] + s[8] * s[7] * s[13] +
			s[12] * s[5] * s[11] - s[12] * s[7] * s[9];
		a[12] = -s[4] * s[9] * s[14] + s[4] * s[10] * s[13] + s[8] * s[5] * s[14] - s[8] * s[6] * s[13] -
			s[12] * s[5] * s[10] + s[12] * s[6] * s[9];
		a[1] = -s[1] * s[10] * s[15] + s[1] * s[11] * s[14] + s[9] * s[2] * s[15] - s[9] * s[3] * s[14] -
			s[13] * s[2] * s[11] + s[13] * s[3] * s[10];
		a[5] = s[0] * s[10] * s[15] - s[0] * s[11] * s[14] - s[8] * s[2] * s[15] + s[8] * s[3] * s[14] +
			s[12] * s[2] * s[11] - s[12] * s[3] * s[10];
		a[9] = -s[0] * s[9] * s[15] + s[0] * s[11] * s[13] + s[8] * s[1] * s[15] - s[8] * s[3] * s[13] -
			s[12] * s[1] * s[11] + s[12] * s[3] * s[9];
		a[13] = s[0] * s[9] * s[14] - s[0] * s[10] * s[13] - s[8] * s[1] * s[14] + s[8] * s[2] * s[13] +
			s[12] * s[1] * s[10] - s[12] * s[2] * s[9];
		a[2] = s[1] * s[6] * s[15] - s[1] * s[7] * s[14] - s[5] * s[2] * s[15] + s[5] * s[3] * s[14] + s[13] * s[2] * s[7] -
			s[13] * s[3] * s[6];
		a[6] = -s[0] * s[6] * s[15] + s[0] * s[7] * s[14] + s[4] * s[2] * s[15] - s[4] * s[3] * s[14] -
			s[12] * s[2] * s[7] + s[12] * s[3] * s[6];
		a[10] = s[0] * s[5] * s[15] - s[0] * s[7] * s[13] - s[4] * s[1] * s[15] + s[4] * s[3] * s[13] +
			s[12] * s[1] * s[7] - s[12] * s[3] * s[5];
		a[14] = -s[0] * s[5] * s[14] + s[0] * s[6] * s[13] + s[4] * s[1] * s[14] - s[4] * s[2] * s[13] -
			s[12] * s[1] * s[6] + s[12] * s[2] * s[5];
		a[3] = -s[1] * s[6] * s[11] + s[1] * s[7] * s[10] + s[5] * s[2] * s[11] - s[5] * s[3] * s[10] - s[9] * s[2] * s[7] +
			s[9] * s[3] * s[6];
		a[7] = s[0] * s[6] * s[11] - s[0] * s[7] * s[10] - s[4] * s[2] * s[11] + s[4] * s[3] * s[10] + s[8] * s[2] * s[7] -
			s[8] * s[3] * s[6];
		a[11] = -s[0] * s[5] * s[11] + s[0] * s[7] * s[9] + s[4] * s[1] * s[11] - s[4] * s[3] * s[9] - s[8] * s[1] * s[7] +
			s[8] * s[3] * s[5];
		a[15] = s[0] * s[5] * s[10] - s[0] * s[6] * s[9] - s[4] * s[1] * s[10] + s[4] * s[2] * s[9] + s[8] * s[1] * s[6] -
			s[8] * s[2] * s[5];

		float determinant = s[0] * a[0] + s[1] * a[4] + s[2] * a[8] + s[3] * a[12];
		float* out = &m[0][0];
		// Only an exact zero counts as singular; a very small determinant is still divided.
		if (determinant == 0.0f)
		{
			for (int i = 0; i < kElementCount; ++i)
				out[i] = a[i];
			return std::nullopt;
		}
		float inverse = 1.0f / determinant;
		for (int i = 0; i < kElementCount; ++i)
			out[i] = a[i] * inverse;
		return inverse;
	}

	CVector3D CMatrix4x4::TransformCoordinate(const CVector3D& v) const
	{
		// The fourth column is never read, so there is no division by w.
		return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0],
			m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1],
			m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2]};
	}
}
