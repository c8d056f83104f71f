from typing import final

__all__ = ["Consts"]

@final
class Consts:
    @staticmethod
    def ideal_gas_const() -> float:
        """Ideal gas constant [J/(mol K)]"""
