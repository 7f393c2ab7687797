/* Tarifs : hausse de 2 % sur les articles du centre %CENTRE%. */
UPDATE ARTICLES SET ART_PRIX = ART_PRIX * 1.02 WHERE CTR_ID = %CENTRE% AND ART_ACTIF = 1;
