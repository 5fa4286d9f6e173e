/*
 * Unit tests for the engine's vector and 4x4 matrix maths: clamped and unclamped interpolation,
 * spherical interpolation, lengths and products, coordinate conversions, the row-major matrix
 * layout, multiplication and inversion. Each test builds small inputs whose results can be worked
 * by hand and compares them either exactly or within kTolerance. ExpectNear is the shared helper
 * for 3D results.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Engine/Mathematics/Matrix4x4.h"
#include "Engine/Mathematics/Vector.h"

namespace
{
	using namespace Vantor3D;

	// Absolute per-component tolerance for results that pass through sqrt or trigonometry, where
	// exact equality would fail on rounding.
	constexpr float kTolerance = 1e-5f;

	// Compares x, y and z separately, so a failure names the component that is off.
	void ExpectNear(const CVector3D& actual, const CVector3D& expected, float tolerance = kTolerance)
	{
		EXPECT_NEAR(actual.x, expected.x, tolerance);
		EXPECT_NEAR(actual.y, expected.y, tolerance);
		EXPECT_NEAR(actual.z, expected.z, tolerance);
	}

	TEST(Maths, InterpolationClampsAndExtrapolationDoesNot)
	{
		CVector2D from(0, 0);
		CVector2D to(10, 0);
		// Unclamped, a factor of 2 gives from + 2 * (to - from) = (20, 0). ClampInterpolation(2)
		// caps the factor at 1, so the result stops at (10, 0).
		EXPECT_EQ(from.Extrapolate(to, ClampInterpolation(2)), CVector2D(10, 0));
		EXPECT_EQ(from.Extrapolate(to, 2), CVector2D(20, 0));
		// The test expects a negative factor to pass through ClampInterpolation unchanged: -0.5
		// still gives (-5, 0).
		EXPECT_EQ(from.Extrapolate(to, ClampInterpolation(-0.5f)), CVector2D(-5, 0));
	}

	TEST(Maths, SphericalInterpolationFollowsTheArcBetweenUnitVectors)
	{
		CVector3D x(1, 0, 0);
		CVector3D y(0, 1, 0);
		ExpectNear(x.SphericalExtrapolate(y, 1), y);
		// Halfway along the quarter arc from x to y lies at 45 degrees, (sqrt 0.5, sqrt 0.5, 0),
		// which is on the unit circle. The linear midpoint (0.5, 0.5, 0) is not.
		ExpectNear(x.SphericalExtrapolate(y, 0.5f), CVector3D(std::sqrt(0.5f), std::sqrt(0.5f), 0));
		// Identical unit vectors stay put, within single precision (their dot product may round
		// past 1, where acos has no value).
		CVector3D diagonal(std::sqrt(1 / 3.0f), std::sqrt(1 / 3.0f), std::sqrt(1 / 3.0f));
		CVector3D same = diagonal.SphericalExtrapolate(diagonal, 0.5f);
		// Checked on its own so that a NaN produced by the acos case is reported directly.
		EXPECT_FALSE(std::isnan(same.x));
		ExpectNear(same, diagonal, 1e-3f);
		// (0.6, 0.8) has length 1, so a factor of 1 must land on it in 2D as well.
		CVector2D result = CVector2D(1, 0).SphericalExtrapolate(CVector2D(0.6f, 0.8f), 1);
		EXPECT_NEAR(result.x, 0.6f, kTolerance);
		EXPECT_NEAR(result.y, 0.8f, kTolerance);
	}

	TEST(Maths, VectorMeasuresAndProducts)
	{
		CVector3D v(3, 4, 0);
		// A 3-4-5 triangle, so the length 5 and squared length 25 are exact in float.
		EXPECT_EQ(v.GetLength(), 5);
		EXPECT_EQ(v.GetSquaredLength(), 25);
		// Normalise returns the length it had before scaling and leaves v divided by it: (3, 4, 0)
		// / 5 = (0.6, 0.8, 0).
		EXPECT_EQ(v.Normalise(), 5);
		ExpectNear(v, CVector3D(0.6f, 0.8f, 0));
		CVector3D zero;
		// For a zero vector Normalise returns 0 and leaves every component at zero instead of
		// dividing by zero.
		EXPECT_EQ(zero.Normalise(), 0);
		EXPECT_EQ(zero, CVector3D());
		EXPECT_EQ(CVector3D(1, 0, 0).CrossProduct(CVector3D(0, 1, 0)), CVector3D(0, 0, 1));
		// The plain dot product is -1 - 2 + 3 = 0. AbsDotProduct sums the absolute component
		// products instead: 1 + 2 + 3 = 6.
		EXPECT_EQ(CVector3D(1, -2, 3).AbsDotProduct(CVector3D(-1, 1, 1)), 6);
		EXPECT_EQ(CVector3D(1, 2, 3).MidPoint(CVector3D(3, 2, 1)), CVector3D(2, 2, 2));
		// The difference is (0, 3, 4), so the distance is 5.
		EXPECT_EQ(CVector3D(1, 1, 1).GetDistance(CVector3D(1, 4, 5)), 5);
		ExpectNear(CVector3D(0, 0, 0).AddSpherical(2, static_cast<float>(M_PI / 2), 0), CVector3D(2, 0, 0));
		// The z axis converts to radius 1 with both angles zero.
		ExpectNear(CVector3D(0, 0, 1).CartesianToSpherical(), CVector3D(1, 0, 0));
		// In the polar result, x holds the radius (2) and y holds the angle (pi / 2).
		CVector2D polar = CVector2D(0, 2).CartesianToPolar();
		EXPECT_NEAR(polar.x, 2, kTolerance);
		EXPECT_NEAR(polar.y, M_PI / 2, kTolerance);
	}

	TEST(Maths, MatricesAreRowMajorWithTranslationInTheFourthRow)
	{
		CMatrix4x4 translate;
		translate.SetTranslate({1, 2, 3});
		// Elements 12 to 14 hold the translation in the fourth row; element 14 is z = 3.
		EXPECT_EQ(translate.GetElement(12), 1);
		EXPECT_EQ(translate.GetElement(14), 3);
		ExpectNear(translate.TransformCoordinate({1, 1, 1}), {2, 3, 4});

		CMatrix4x4 rotate;
		rotate.SetRotateZ(static_cast<float>(M_PI / 2));
		// A quarter turn about z takes the x axis onto the y axis.
		ExpectNear(rotate.TransformCoordinate({1, 0, 0}), {0, 1, 0});
		CMatrix4x4 combined;
		// A rotation given as angles (0, 0, pi / 2) must equal SetRotateZ element by element. The
		// streamed index names the element that differs.
		combined.SetRotate({0, 0, static_cast<float>(M_PI / 2)});
		for (int i = 0; i < CMatrix4x4::kElementCount; ++i)
			EXPECT_NEAR(combined.GetElement(i), rotate.GetElement(i), kTolerance) << i;

		// The product may be written over either operand.
		CMatrix4x4 product = rotate;
		product.SetMultiply(product, translate);
		// (1, 0, 0) is rotated to (0, 1, 0) and then moved by (1, 2, 3) to (1, 3, 3). So
		// SetMultiply(a, b) applies a first and b second.
		ExpectNear(product.TransformCoordinate({1, 0, 0}), {1, 3, 3});
	}

	TEST(Maths, InverseDividesTheAdjugateByTheDeterminant)
	{
		CMatrix4x4 scale;
		scale.SetScale({2, 2, 2});
		CMatrix4x4 inverse;
		// Scaling by 2 on three axes gives determinant 8, and the returned value is 1 / 8 = 0.125.
		// Elements 0, 5, 10 and 15 form the diagonal.
		std::optional<float> result = inverse.SetInverse(scale);
		ASSERT_TRUE(result);
		EXPECT_EQ(*result, 0.125f);
		EXPECT_EQ(inverse.GetElement(0), 0.5f);
		EXPECT_EQ(inverse.GetElement(5), 0.5f);
		EXPECT_EQ(inverse.GetElement(10), 0.5f);
		EXPECT_EQ(inverse.GetElement(15), 1);

		CMatrix4x4 translate;
		translate.SetTranslate({1, 2, 3});
		// Inverting in place, with the source and the target the same matrix. The inverse takes
		// (1, 2, 3) back to the origin.
		ASSERT_TRUE(translate.SetInverse(translate));
		ExpectNear(translate.TransformCoordinate({1, 2, 3}), {0, 0, 0});

		CMatrix4x4 zero;
		zero.SetScale({0, 0, 0});
		// With element 15 also zeroed, every diagonal entry is 0 and so is the determinant.
		zero.SetElement(15, 0);
		CMatrix4x4 adjugate;
		// An empty optional signals failure. The test expects every element of the output to read
		// 0 afterwards.
		EXPECT_FALSE(adjugate.SetInverse(zero));
		for (int i = 0; i < CMatrix4x4::kElementCount; ++i)
			EXPECT_EQ(adjugate.GetElement(i), 0);
	}
}
