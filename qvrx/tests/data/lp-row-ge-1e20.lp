\ A >= row whose right-hand side is infinite: no point meets it.
minimize
 obj: x + y
subject to
 c1: x + y >= 1e20
end
